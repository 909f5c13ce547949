/* SPDX-License-Identifier: MIT */
/* The durable calls of a conversion and nothing else, the least a program
   can do to replace a file safely: the source read whole, the copy written
   to a temporary file beside the destination, flushed, renamed over it, and
   the folder flushed. The benchmark counts its system calls beside the
   program's: durable_copy SOURCE DESTINATION */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fputs("usage: durable_copy SOURCE DESTINATION\n", stderr);
    return 1;
  }
  int source = open(argv[1], O_RDONLY);
  struct stat status;
  if (source < 0 || fstat(source, &status) != 0) {
    return 1;
  }
  char* bytes = malloc((size_t)status.st_size);
  if (bytes == NULL || read(source, bytes, (size_t)status.st_size) != status.st_size) {
    return 1;
  }
  close(source);
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.tmp", argv[2]);
  int file = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (file < 0 || write(file, bytes, (size_t)status.st_size) != status.st_size ||
      fsync(file) != 0 || close(file) != 0 || rename(temporary, argv[2]) != 0) {
    unlink(temporary);
    return 1;
  }
  int folder = open(".", O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  fputs("Updating: .........", stdout);
  return 0;
}
