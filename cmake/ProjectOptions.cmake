# Warnings and sanitizers live on interface targets that every project target
# links, so they never leak into the flags of third-party code.
add_library(kavo_options INTERFACE)
target_compile_options(kavo_options INTERFACE -Wall -Wextra -Wshadow -Wconversion)
if(KAVO_SANITIZE)
  target_compile_options(kavo_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(kavo_options INTERFACE -fsanitize=address,undefined)
endif()
if(KAVO_SANITIZE_THREAD)
  target_compile_options(kavo_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kavo_options INTERFACE -fsanitize=thread)
endif()
