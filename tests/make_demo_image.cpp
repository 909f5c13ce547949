// SPDX-License-Identifier: MIT
// Writes the example image: make_demo_image examples/demo.d64
#include <cstdio>

#include "disk_image.hpp"
#include "image_builder.hpp"
#include "image_file.hpp"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: make_demo_image <d64 dest>\n", stderr);
    return 1;
  }
  return d64marker::store_image(image_builder::demo_image(), argv[1]);
}
