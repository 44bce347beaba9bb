# SPDX-License-Identifier: MIT
# What both ARM toolchain files share: a Debian cross compiler for the
# multiarch triplet MORV_TRIPLET, the target's libraries from Debian's
# multiarch packages (installed as PACKAGE:ARCH, see scripts/deps), and
# qemu-user to run what is built, so that gtest_discover_tests and ctest can.
#
# No sysroot: Debian's cross compilers already search the multiarch folders
# (/usr/lib/TRIPLET, /usr/include/TRIPLET) besides their own
# /usr/TRIPLET. qemu gets no -L either: the multiarch libc6 puts the
# target's loader where the programs look for it, and a loader from the cross
# compiler's folder would meet the multiarch libc, whose version may differ.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${MORV_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MORV_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MORV_TRIPLET})

# pkg-config must find the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MORV_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Called directly, never through binfmt_misc, which a CI machine may lack.
find_program(MORV_EMULATOR ${MORV_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORV_EMULATOR})
