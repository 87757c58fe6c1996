# Cross-building for aarch64 with Debian's toolchain and the arm64 libraries
# of multiarch (dpkg --add-architecture arm64; libre2-dev:arm64 and the rest,
# as scripts/install-deps puts them):
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DPW_BENCH=OFF
#
# The tests run under qemu-user (ctest and test discovery go through the
# emulator named here).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Headers and libraries from the arm64 packages only, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(PW_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
# The dynamically linked test executables load the arm64 libc and libstdc++
# of multiarch (/lib/aarch64-linux-gnu), not the cross toolchain's copies
# under /usr/aarch64-linux-gnu: with those (qemu -L), qemu 7.2 spins for ever
# in the first thread a program starts.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PW_QEMU_AARCH64})
