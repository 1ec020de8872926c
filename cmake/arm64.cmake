# Cross-builds the programs for arm64 with Debian's cross compiler and the arm64 -dev packages
# installed next to the build machine's (scripts/install-deps arm64; `make package ARCH=arm64`
# configures build-arm64/ with this file). The schema compilers (protoc, grpc_cpp_plugin) are the
# build machine's own; a program of ours that the build runs (the text form's generator, the
# client printing its manual page and completion scripts) runs under user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and pkg-config files from the arm64 multiarch folders only.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
