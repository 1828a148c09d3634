# One interface target carries warnings, sanitizer flags and Qt strictness macros
# for every target of the project.
add_library(sollerin_options INTERFACE)
target_compile_options(sollerin_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual -Wshadow)
if(SOLLERIN_WERROR)
  target_compile_options(sollerin_options INTERFACE -Werror)
endif()
target_compile_definitions(sollerin_options INTERFACE
  QT_NO_KEYWORDS
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060000)
if(SOLLERIN_SANITIZE)
  target_compile_options(sollerin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(sollerin_options INTERFACE -fsanitize=address,undefined)
endif()
