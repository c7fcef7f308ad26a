# 64-bit Windows (x86_64), Visual C++ style: clang-cl and Wine's SDK.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(WINE_SDK_ARCH x86_64)
set(WINE_SDK_MULTIARCH x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cl-wine.cmake)
