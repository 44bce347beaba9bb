# SPDX-License-Identifier: MIT
# Hardening as Debian builds its packages (dpkg-buildflags with
# hardening=+all): stack protector, stack-clash protection, control-flow
# protection where the target has it, fortified libc calls in optimized
# builds, full RELRO with immediate binding, and a position-independent
# executable. A flag the compiler or target lacks is left out.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "MORV_HAS${flag}" found)
  check_cxx_compiler_flag(${flag} ${found})
  if(${found})
    add_compile_options(${flag})
  endif()
endforeach()
# _FORTIFY_SOURCE needs the optimizer; Debian's own level is 2.
add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
                    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro,-z,now)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
