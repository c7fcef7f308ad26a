# 32-bit Windows (i686), Visual C++ style: clang-cl and Wine's SDK.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(WINE_SDK_ARCH i386)
set(WINE_SDK_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cl-wine.cmake)
