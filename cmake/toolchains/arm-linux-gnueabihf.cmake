# SPDX-License-Identifier: MIT
# 32-bit ARM with hardware floating point (Debian armhf):
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MORV_TRIPLET arm-linux-gnueabihf)
set(MORV_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes each call whose parameter passing changed in GCC 7.1; everything
# here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
