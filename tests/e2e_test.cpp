// SPDX-License-Identifier: MIT
// Runs the built program as a user would and compares its whole standard
// output, its exit status and the destination's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disk_image.hpp"
#include "image_builder.hpp"
#include "run_program.hpp"
#include "test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace image_builder;
using d64marker::IMAGE_SIZE;
using d64marker::SECTOR_SIZE;
using test_support::ADDRESS_SANITIZER;
using test_support::read_file;
using test_support::usage_text;
using test_support::write_file;

using run_program::Conditions;
using run_program::ON_WINDOWS;
using run_program::Result;

// Leaves the other conditions at their defaults, so a test can take this result and add a further
// limit to it, as the locked-folder test does with a file size limit.
Conditions as_other_user() {
  Conditions conditions;
  conditions.as_other_user = true;
  return conditions;
}

// The limit is in bytes. The tests use 100,000, which lies between the 1,000-byte old files they
// plant and the 174,848 bytes of a D64, so a write of the new image starts and then fails partway.
Conditions with_file_size_limit(std::uint64_t bytes) {
  Conditions conditions;
  conditions.file_size_limit = bytes;
  return conditions;
}

// The limit is in bytes: 256U << 20 asks for 256 MiB.
Conditions with_memory_limit(std::uint64_t bytes) {
  Conditions conditions;
  conditions.memory_limit = bytes;
  return conditions;
}

// The mask is written in octal at the call sites, as for the shell's umask: 027 takes write from
// the group and all rights from others.
Conditions with_umask(unsigned mask) {
  Conditions conditions;
  conditions.umask = mask;
  return conditions;
}

// The demo image's entries whose marker a pass can change, with the first
// name byte after a pass in both directions, to koala and to std.
struct Toggle {
  // Together with the slot this locates one directory entry. Slots count from 0 to 7, because a
  // 256-byte directory sector holds eight entries of 32 bytes.
  Link sector;
  std::size_t slot;
  // The values are absolute results, not changes to apply. A pass in both directions swaps the two
  // markers, so 0x3F under "both" also tells that the demo image holds 0x81 there, and the
  // reverse.
  std::uint8_t both, koala, std;
};
// The two directory sectors whose entries the table names. The damage tests also use them as the
// place of a broken link and as the target of a loop.
constexpr Link FIRST{18, 1}, SECOND{18, 4};
// Seven of the nine entries in use are listed. The other two still count for the progress dots but
// must come out of a pass unchanged, which the whole-image comparisons check.
constexpr Toggle DEMO_TOGGLES[] = {
    {FIRST, 0, 0x3F, 0x81, 0x3F},  {FIRST, 1, 0x3F, 0x81, 0x3F}, {FIRST, 2, 0x81, 0x81, 0x3F},
    {FIRST, 5, 0x81, 0x81, 0x3F},  {FIRST, 7, 0x3F, 0x81, 0x3F}, {SECOND, 0, 0x81, 0x81, 0x3F},
    {SECOND, 1, 0x3F, 0x81, 0x3F},
};
// The result a test expects. BOTH stands for a run without an option.
enum class Direction { BOTH, KOALA, STD };

// Builds the expected image from a fresh demo image by storing the table's bytes at the marker
// offsets. Nothing else is altered, so comparing a destination with it also proves that the rest
// of the image survived. Since the values are absolute, the result for KOALA or STD is also right
// for a source that has already been converted once.
Image converted_demo(Direction direction) {
  Image image = demo_image();
  for (const Toggle& t : DEMO_TOGGLES) {
    image[marker_offset(t.sector, t.slot)] = direction == Direction::BOTH    ? t.both
                                             : direction == Direction::KOALA ? t.koala
                                                                             : t.std;
  }
  return image;
}

// The demo image has nine entries in use.
constexpr std::string_view DEMO_PROGRESS = "Updating: .........";

// Gives each test a temporary tree of its own, with the program in root/bin and the disk images in
// root/work. Tests run the program inside the work folder and then look at its output, its status,
// the files' bytes and the list of names left there.
class EndToEnd : public testing::Test {
 protected:
  // The order matters: the folders must exist before the program and the source image are put into
  // them. Each test therefore starts with exactly one file in the work folder, src.d64, and the
  // expected name sets build on that.
  void SetUp() override {
    root = test_support::make_temporary_folder();
    work = root / "work";
    fs::create_directory(work);
    // Another user must reach the program and the files.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // The program runs from a copy inside the temporary tree, whose permissions the tests control.
    // The folder where it was built may be closed to the other user.
    fs::create_directory(root / "bin");
    // Keeping the binary's own file name keeps an extension such as .exe, which run_tool relies on
    // when it puts the same path together.
    fs::copy_file(D64MARKER_BINARY, root / "bin" / fs::path(D64MARKER_BINARY).filename());
    write_file(at("src.d64"), demo_image());
  }

  // Uses the error_code overloads throughout, so a tree that cannot be cleaned up completely does
  // not throw out of the fixture and turn a finished test into a failure.
  void TearDown() override {
    std::error_code error;
    // The iterator enters a folder when it is incremented, after the loop body has seen that
    // folder. The body can therefore unlock a folder just before its contents are listed.
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      // Locked folders, and read-only files, which Windows does not delete.
      if (!it->is_symlink(error)) {
        // Setting permissions follows a symbolic link, so links are left out: their target may be
        // missing or may lie elsewhere. The option adds the owner's rights and keeps the bits that
        // are already set.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
      }
    }
    fs::remove_all(root, error);
  }

  // Names are UTF-8 here, as the program takes them.
  fs::path at(const std::string& name) const { return work / test_support::utf8_path(name); }

  // Lists one folder without descending into it. Tests compare the whole set rather than look for
  // one name, so a temporary file left behind makes them fail whatever it is called.
  std::set<std::string> names_in(const std::string& folder = ".") const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(at(folder))) {
      // In C++20 u8string() yields char8_t characters, which do not convert to std::string by
      // assignment. Copying them one by one keeps the UTF-8 bytes, so names compare equal to those
      // passed to at().
      const std::u8string name = entry.path().filename().u8string();
      names.emplace(name.begin(), name.end());
    }
    return names;
  }

  // Runs the program in the work folder with argument 0 "d64marker".
  Result run_tool(const std::vector<std::string>& args, const Conditions& conditions = {}) const {
    // The work folder is the program's current folder, so tests can pass short relative names and
    // expect exactly those names in the messages.
    return run_program::run(root / "bin" / fs::path(D64MARKER_BINARY).filename(), work, args,
                            conditions);
  }

  // Holds what must stay out of the work folder's listings: the program's copy and, in the
  // standard output tests, errors.txt.
  fs::path root;
  // The folder at() resolves names against and names_in() lists by default.
  fs::path work;
};

// Ties the example file to the builder. The other tests take the demo image from the builder, so
// without this check the file could drift away from what they cover.
TEST(ExampleImage, IsWhatTheImageBuilderMakes) { EXPECT_EQ(read_file(DEMO_IMAGE), demo_image()); }

TEST_F(EndToEnd, ConvertsInTheDirectionTheOptionChooses) {
  struct Case {
    std::vector<std::string> option;
    Direction direction;
  };
  // An option may be shortened and its letter case does not count: "-K" is a beginning of "-koala"
  // and "-Std" equals "-std". A lone "-" begins both words and is taken as koala.
  const Case CASES[] = {
      {{}, Direction::BOTH},      {{"-koala"}, Direction::KOALA}, {{"-KOALA"}, Direction::KOALA},
      {{"-K"}, Direction::KOALA}, {{"-"}, Direction::KOALA},      {{""}, Direction::KOALA},
      {{"-std"}, Direction::STD}, {{"-Std"}, Direction::STD},     {{"-s"}, Direction::STD},
  };
  for (const Case& c : CASES) {
    // The first element is read only after the check for an empty list, which stands for a run
    // without an option.
    SCOPED_TRACE(c.option.empty() ? "no option" : "option '" + c.option[0] + "'");
    std::vector<std::string> args = c.option;
    // The option has to come before the two names, so the names are appended to a copy of it.
    args.insert(args.end(), {"src.d64", "dest.d64"});
    const Result result = run_tool(args);
    EXPECT_EQ(result.output, DEMO_PROGRESS);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(at("dest.d64")), converted_demo(c.direction));
    EXPECT_EQ(read_file(at("src.d64")), demo_image());
    // Exactly these two names may remain. The destination from the previous case is still there,
    // so from the second case on the program replaces an existing file.
    EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "dest.d64"}));
  }
}

// The source must be read completely before its name is written, since both are the same file. The
// name set shows that whatever was used on the way is gone again.
TEST_F(EndToEnd, RewritesTheSourceInPlaceWhenItIsAlsoTheDestination) {
  const Result result = run_tool({"-std", "src.d64", "src.d64"});
  EXPECT_EQ(result.output, DEMO_PROGRESS);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(at("src.d64")), converted_demo(Direction::STD));
  EXPECT_EQ(names_in(), std::set<std::string>{"src.d64"});
}

// The directory lies within the first 35 tracks, so the conversion has to act there and carry the
// tail along unchanged. With 683 extra bytes, for example, the file is 174,848 + 683 = 175,531
// bytes long and must come out at that length.
TEST_F(EndToEnd, KeepsEveryByteOfALongerSource) {
  // The 683 error bytes some images carry after 35 tracks; five more tracks
  // of 17 sectors and a few stray bytes; 42 tracks.
  for (const std::size_t extra :
       {std::size_t{683}, SECTOR_SIZE * 17 * 5 + 7, SECTOR_SIZE * 17 * 7}) {
    SCOPED_TRACE(testing::Message() << extra << " bytes after track 35");
    Image longer = demo_image();
    // A nonzero filler makes a lost tail visible even if the program pads the file to the right
    // length with zeros.
    longer.resize(IMAGE_SIZE + extra, 0xEE);
    write_file(at("long.d64"), longer);
    Image expected = converted_demo(Direction::STD);
    expected.resize(longer.size(), 0xEE);

    // The separate destination goes first because the second run overwrites long.d64. In the other
    // order the first check would start from a source that is already converted.
    for (const std::string dest : {"dest.d64", "long.d64"}) {
      SCOPED_TRACE(dest);
      const Result result = run_tool({"-std", "long.d64", dest});
      EXPECT_EQ(result.output, DEMO_PROGRESS);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(read_file(at(dest)), expected);
    }
  }
}

// An X64 file of the example disk, at 35 tracks and with error bytes
// after 40: converted as the bare D64 is, its 64-byte header kept byte for
// byte, in each direction and in place.
TEST_F(EndToEnd, ConvertsAnX64AsItsD64AndKeepsItsHeader) {
  // The signature, version 1.2, a 1541 (drive 1), the track count, and a
  // description where the header keeps one.
  Image header(64, 0);
  // The last byte, 0x23, is 35 in decimal, the track count. It stays the same for the longer
  // image, so the header is compared as plain bytes in both rounds.
  put_text(header, 0, "\x43\x15\x41\x64\x01\x02\x01\x23");
  // The text contains both marker bytes, "?" and 0x81, on purpose: a conversion that used offsets
  // without regard to the header, or replaced markers wherever they occur, would change it.
  put_text(header, 32, "?DEMO \x81PICTURES");
  // The second length is a 40-track image with error bytes: 768 sectors of 256 bytes are 196,608,
  // and one error byte for each sector makes 197,376.
  for (const std::size_t length : {IMAGE_SIZE, std::size_t{197'376}}) {
    SCOPED_TRACE(length);
    // The D64 of this length after the header.
    const auto x64_of = [&](Image d64) {
      d64.resize(length, 0xEE);
      Image x64(header.size() + d64.size());
      // The inner copy writes the header and returns the position after it, which is where the
      // outer copy puts the D64.
      std::copy(d64.begin(), d64.end(), std::copy(header.begin(), header.end(), x64.begin()));
      return x64;
    };
    write_file(at("demo.x64"), x64_of(demo_image()));
    // The first element spells out std::pair to give the list its element type. The braces that
    // follow could not have their type deduced on their own.
    for (const auto& [option, direction] :
         {std::pair{"", Direction::BOTH}, {"-koala", Direction::KOALA}, {"-std", Direction::STD}}) {
      SCOPED_TRACE(option);
      std::vector<std::string> args;
      // An empty option is left off the command line instead of being passed as an empty argument,
      // which the program would count as a parameter.
      if (*option != '\0') {
        args.emplace_back(option);
      }
      args.insert(args.end(), {"demo.x64", "dest.x64"});
      const Result result = run_tool(args);
      EXPECT_EQ(result.output, DEMO_PROGRESS);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(read_file(at("dest.x64")), x64_of(converted_demo(direction)));
    }
    // Runs last because it overwrites demo.x64, the source of the three runs before it. The next
    // length writes the file anew.
    const Result in_place = run_tool({"-std", "demo.x64", "demo.x64"});
    EXPECT_EQ(in_place.output, DEMO_PROGRESS);
    EXPECT_EQ(in_place.status, 0);
    EXPECT_EQ(read_file(at("demo.x64")), x64_of(converted_demo(Direction::STD)));
  }
}

TEST_F(EndToEnd, ExplainsUsageMistakesAndLeavesTheDestinationAlone) {
  // The expected usage text is built for the name "d64marker", which run_tool passes as argument
  // 0.
  const std::string wrong_count =
      "ERROR: Wrong number of parameters!\n\n" + usage_text("d64marker");
  const std::string unknown = "ERROR: Unknown option!\n\n" + usage_text("d64marker");
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int status;
  };
  // The status tells the kind of mistake: 1 for the number of parameters, 2 for the option, 3 for
  // a missing source. "-koalas" and "-stdx" show that an option may be shorter than the full word
  // but not longer. The "not found" message ends without a newline, unlike the other file errors,
  // and the comparison is exact.
  const Case CASES[] = {
      {{}, wrong_count, 1},
      {{"dest.d64"}, wrong_count, 1},
      {{"-std", "src.d64", "dest.d64", "more.d64"}, wrong_count, 1},
      // The option is judged before the source is looked at.
      {{"-x", "missing.d64", "dest.d64"}, unknown, 2},
      {{"-koalas", "src.d64", "dest.d64"}, unknown, 2},
      {{"-stdx", "src.d64", "dest.d64"}, unknown, 2},
      // With two arguments the first is the source, whatever it looks like.
      {{"-koala", "dest.d64"}, "ERROR: File '-koala' not found.", 3},
      {{"missing.d64", "dest.d64"}, "ERROR: File 'missing.d64' not found.", 3},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " arguments");
    const Result result = run_tool(c.args);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.status, c.status);
    // No case creates dest.d64, so its absence can be checked after each run without cleaning up
    // in between.
    EXPECT_FALSE(fs::exists(at("dest.d64")));
  }
}

TEST_F(EndToEnd, RefusesASourceItCannotUseAndWritesNothing) {
  Image short_image = demo_image();
  // One byte below the smallest accepted size, to pin the limit itself.
  short_image.resize(IMAGE_SIZE - 1);
  write_file(at("short.d64"), short_image);
  write_file(at("empty.d64"), {});
  fs::create_directory(at("folder.d64"));
  Image bad_track = demo_image();
  // The message names the sector the link points to, here 41/3, and not 18/4, which holds the
  // link.
  set_link(bad_track, SECOND, Link{41, 3});
  write_file(at("bad-track.d64"), bad_track);
  Image loop = demo_image();
  // Sends the second directory sector back to the first. The chain is reported at 18/1, the sector
  // that would be read a second time.
  set_link(loop, SECOND, FIRST);
  write_file(at("loop.d64"), loop);
  Image past_end = demo_image();
  // Track 36 is the first one after a 35-track image, so this link misses the image by the
  // smallest step. It sits in the header, which shows that the first link is checked as well as
  // the later ones.
  set_link(past_end, HEADER, Link{36, 0});
  write_file(at("past-end.d64"), past_end);

  struct Case {
    std::string source;
    std::string output;
    int status;
  };
  // A folder opens for reading on POSIX systems, but not on Windows, where
  // it is not found.
  const Case folder = ON_WINDOWS
                          ? Case{"folder.d64", "ERROR: File 'folder.d64' not found.", 3}
                          : Case{"folder.d64", "ERROR: File 'folder.d64' could not be read.\n", 4};
  const Case CASES[] = {
      {"short.d64", "ERROR: File 'short.d64' is too short for a D64 image.\n", 4},
      {"empty.d64", "ERROR: File 'empty.d64' is too short for a D64 image.\n", 4},
      folder,
      {"bad-track.d64", "ERROR: Directory of 'bad-track.d64' is damaged at track 41, sector 3.\n",
       4},
      {"loop.d64", "ERROR: Directory of 'loop.d64' is damaged at track 18, sector 1.\n", 4},
      {"past-end.d64", "ERROR: Directory of 'past-end.d64' is damaged at track 36, sector 0.\n", 4},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.source);
    const Result result = run_tool({c.source, "dest.d64"});
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(fs::exists(at("dest.d64")));
  }
  // Not even a damaged source that is its own destination is touched.
  const Result in_place = run_tool({"loop.d64", "loop.d64"});
  EXPECT_EQ(in_place.status, 4);
  EXPECT_EQ(read_file(at("loop.d64")), loop);
}

// What people keep beside their disk images, each given a .d64 name, and
// images of drives it does not read: the program names what the file is
// and writes nothing.
TEST_F(EndToEnd, NamesAFileOfAnotherKindAndWritesNothing) {
  struct Case {
    const char* source = nullptr;
    std::size_t size = 0;
    std::string_view start;
    const char* what = nullptr;
  };
  const Case CASES[] = {
      {"release.d64", 30'000, "PK\x03\x04", "is a zip archive, not a disk image: unpack it first"},
      {"big-release.d64", 200'000, "PK\x03\x04",
       "is a zip archive, not a disk image: unpack it first"},
      {"packed.d64", 273, "\x1F\x8B", "is a gzip file, not a disk image: unpack it first"},
      {"tape.d64", 40'000, "C64 tape image file",
       "is a T64 tape image, not a disk image: copy its files to a D64 first"},
      {"old-tape.d64", 40'000, "C64S tape",
       "is a T64 tape image, not a disk image: copy its files to a D64 first"},
      {"program.d64", 1'000, std::string_view("C64File\0", 8),
       "is a P00 file (a single C64 file, like S00, U00 and R00), not a disk image: copy it to a "
       "D64 first"},
      {"raw.d64", 336'128, "MNIB-1541-RAW",
       "is a NIB image (the raw tracks of a 1541 disk), which this tool does not convert: "
       "convert it to a G64 or D64 first"},
      {"flux.d64", 200'000, "P64-1541",
       "is a P64 image (the flux pulses of a 1541 disk), which this tool does not convert: "
       "convert it to a G64 or D64 first"},
      // An X64 of version 2, and one of a 1571 (drive type 2).
      {"later.x64", 64 + 174'848, "\x43\x15\x41\x64\x02\x00\x00\x23",
       "is an X64 image of another drive or version, not of a 1541 disk: convert it to a D64 "
       "first"},
      {"drive1571.x64", 64 + 174'848, "\x43\x15\x41\x64\x01\x02\x02\x46",
       "is an X64 image of another drive or version, not of a 1541 disk: convert it to a D64 "
       "first"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.source);
    Image bytes(c.size, 0);
    // Those long enough hold a directory at a D64's offsets whose marker a
    // D64 reading would change.
    if (c.size >= d64marker::IMAGE_SIZE) {
      lay_chain(bytes, {{18, 1}});
      set_entry(bytes, {18, 1}, 0, PRG, "?PIC");
    }
    std::copy(c.start.begin(), c.start.end(), bytes.begin());
    write_file(at(c.source), bytes);
    const Result result = run_tool({c.source, "dest.d64"});
    EXPECT_EQ(result.output, "ERROR: File '" + std::string(c.source) + "' " + c.what + ".\n");
    EXPECT_EQ(result.status, 4);
    EXPECT_FALSE(fs::exists(at("dest.d64")));
    EXPECT_EQ(read_file(at(c.source)), bytes);
  }
}

// The CMD drives' disks, each given a .d64 name: a DNP of 1, 3 and 25
// tracks whose root directory is empty, that of 3 at a 40-track D64's
// length with a D64's directory at its 18/0 (its 2/101), is converted as a
// DNP, with no dot and every byte kept; a D1M, D2M or D4M of zeros, with or
// without error bytes, has no partition table and is refused as damaged.
TEST_F(EndToEnd, TakesTheCmdDrivesDisksByTheirOwnLayouts) {
  struct Case {
    const char* source = nullptr;
    std::size_t size = 0;
    const char* output = nullptr;
    int status = 0;
  };
  constexpr const char* NO_TABLE =
      "image: its partition table does not begin with the SYSTEM entry.\n";
  const Case CASES[] = {
      {"partition.dnp", 65'536, "Updating: ", 0},
      {"forty-tracks.d64", 196'608, "Updating: ", 0},
      {"hd-partition.dnp", std::size_t{25} * 65'536, "Updating: ", 0},
      {"fd2000.d64", 829'440, "D1M", 4},
      {"fd2000-errors.d64", 832'680, "D1M", 4},
      {"fd2000-hd.d64", 1'658'880, "D2M", 4},
      {"fd2000-hd-errors.d64", 1'665'360, "D2M", 4},
      {"fd4000.d64", 3'317'760, "D4M", 4},
      {"fd4000-errors.d64", 3'330'720, "D4M", 4},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.source);
    Image bytes(c.size, 0);
    // A directory at a D64's offsets whose marker a D64 reading would
    // change.
    if (c.size >= d64marker::IMAGE_SIZE) {
      lay_chain(bytes, {{18, 1}});
      set_entry(bytes, {18, 1}, 0, PRG, "?PIC");
    }
    // A CMD native partition's header at 1/1: 'H' at 0x102, "1H" at 0x119.
    if (c.status == 0) {
      bytes[0x102] = 'H';
      bytes[0x119] = '1';
      bytes[0x11A] = 'H';
    }
    write_file(at(c.source), bytes);
    const Result result = run_tool({c.source, "dest.d64"});
    EXPECT_EQ(result.output, c.status == 0 ? std::string(c.output)
                                           : "ERROR: File '" + std::string(c.source) +
                                                 "' is a damaged " + c.output + " " + NO_TABLE);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(fs::exists(at("dest.d64")), c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(read_file(at("dest.d64")), bytes);
      fs::remove(at("dest.d64"));
    }
    EXPECT_EQ(read_file(at(c.source)), bytes);
  }
}

// A D71, D81, D80 and D82, with and without error bytes: the directory chain
// from each format's own header (from 39/1 on an 8050 or 8250, past its
// allocation map), every byte of the image kept, in every direction and in
// place.
TEST_F(EndToEnd, ConvertsImagesOfEveryDriveWholeAndRefusesTheirDamagedDirectories) {
  struct Case {
    const char* source = nullptr;
    std::size_t size = 0;
    // An initializer_list merely points at its elements. They last as long as CASES because the
    // table is initialized in place with braces, so a Case must not be built from a temporary list
    // and kept.
    std::initializer_list<Link> chain;
  };
  // The second link of each chain leads to another track, often a far one: 53/3 lies on the second
  // side of a D71, and 77/18 and 154/18 lie on the last tracks of a D80 and a D82. A wrong offset
  // for such tracks would leave the second entry unconverted.
  const Case CASES[] = {
      {"disk.d71", D71_SIZE, {{18, 1}, {53, 3}}},
      {"errors.d71", D71_ERRORS_SIZE, {{18, 1}, {70, 0}}},
      {"disk.d81", D81_SIZE, {{40, 3}, {40, 4}}},
      {"errors.d81", D81_ERRORS_SIZE, {{40, 3}, {80, 39}}},
      {"disk.d80", D80_SIZE, {{39, 1}, {77, 18}}},
      {"errors.d80", D80_ERRORS_SIZE, {{39, 1}, {40, 26}}},
      {"disk.d82", D82_SIZE, {{39, 1}, {154, 18}}},
      {"errors.d82", D82_ERRORS_SIZE, {{39, 1}, {116, 28}}},
  };
  struct Run {
    std::vector<std::string> option;
    std::uint8_t first, last;  // what "\x81FIRST" and "?LAST" begin with after it
  };
  // The first entry starts as 0x81 and the last as "?", which is 0x3F. Without an option they
  // swap, giving 0x3F and 0x81; koala makes both 0x81 and std makes both 0x3F.
  const Run RUNS[] = {{{}, 0x3F, 0x81}, {{"-koala"}, 0x81, 0x81}, {{"-std"}, 0x3F, 0x3F}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.source);
    // Bytes at the end, on the last tracks or in the error bytes, that a
    // store of a shorter length would lose.
    Image image(c.size, 0);
    std::fill(image.end() - 1'000, image.end(), 0xEE);
    lay_chain(image, c.chain);
    // The literal is split after the escape because "F" is a hexadecimal digit: written in one
    // piece, the escape would run on into the name.
    set_entry(image, *c.chain.begin(), 0, PRG,
              "\x81"
              "FIRST");
    // Slot 7 is the last of a sector, so together with slot 0 of the first sector this covers both
    // ends of the directory.
    set_entry(image, *std::prev(c.chain.end()), 7, PRG, "?LAST");
    write_file(at(c.source), image);
    for (const Run& run : RUNS) {
      Image expected = image;
      // The offset depends on the format, which is why this overload takes the image as well as
      // the sector and slot.
      expected[marker_offset(image, *c.chain.begin(), 0)] = run.first;
      expected[marker_offset(image, *std::prev(c.chain.end()), 7)] = run.last;
      std::vector<std::string> args = run.option;
      args.insert(args.end(), {c.source, "dest.img"});
      const Result result = run_tool(args);
      // One dot for each entry in use, here two, whichever direction is chosen and whether or not
      // the marker changes.
      EXPECT_EQ(result.output, "Updating: ..");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(read_file(at("dest.img")), expected);
      // The next run must create the file itself. A leftover from this one could hide a run that
      // wrote nothing.
      fs::remove(at("dest.img"));
    }
    // The earlier runs wrote to dest.img, so the source still holds its original markers and a run
    // without an option swaps both.
    const Result in_place = run_tool({c.source, c.source});
    EXPECT_EQ(in_place.output, "Updating: ..");
    EXPECT_EQ(in_place.status, 0);
    Image toggled = image;
    toggled[marker_offset(image, *c.chain.begin(), 0)] = 0x3F;
    toggled[marker_offset(image, *std::prev(c.chain.end()), 7)] = 0x81;
    EXPECT_EQ(read_file(at(c.source)), toggled);

    // The last sector linked back to the first: a loop; then on to a track
    // past the format's last.
    const Link past{static_cast<std::uint8_t>(last_track_of(c.size) + 1), 0};
    for (const Link link : {*c.chain.begin(), past}) {
      // Changes the image itself, which is no longer needed intact at this point. The second round
      // overwrites the link set by the first, so there is one damaged link at a time.
      set_link(image, *std::prev(c.chain.end()), link);
      write_file(at(c.source), image);
      const Result damaged = run_tool({c.source, c.source});
      EXPECT_EQ(damaged.output, "ERROR: Directory of '" + std::string(c.source) +
                                    "' is damaged at track " + std::to_string(link.track) +
                                    ", sector " + std::to_string(link.sector) + ".\n");
      EXPECT_EQ(damaged.status, 4);
      // The source is its own destination here, so this shows that the chain is checked to its end
      // before anything is stored.
      EXPECT_EQ(read_file(at(c.source)), image);
    }
  }
}

TEST_F(EndToEnd, RefusesASourceTooLargeForMemory) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no address-space limit to set for one program";
  }
  if (ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
  }
  // A sparse gibibyte takes no room on disk, but more memory than allowed.
  write_file(at("huge.d64"), demo_image());
  // Extends the small demo image to 1,073,741,824 bytes. The beginning remains a valid image, so
  // the refusal comes from the size and not from the contents.
  fs::resize_file(at("huge.d64"), std::uintmax_t{1} << 30);
  // 256U << 20 is 268,435,456 bytes, a quarter of the file's size, so the source cannot be held in
  // memory whole.
  const Result result = run_tool({"huge.d64", "dest.d64"}, with_memory_limit(256U << 20));
  EXPECT_EQ(result.output, "ERROR: File 'huge.d64' could not be read.\n");
  EXPECT_EQ(result.status, 4);
  EXPECT_FALSE(fs::exists(at("dest.d64")));
}

TEST_F(EndToEnd, ReportsADestinationThatCannotBeWritten) {
  fs::create_directory(at("folder"));
  // The first name lies in a folder that does not exist, the second is itself a folder. The
  // program may neither create the one nor put anything into the other.
  for (const std::string dest : {"none/dest.d64", "folder"}) {
    SCOPED_TRACE(dest);
    const Result result = run_tool({"src.d64", dest});
    // The conversion finishes before the store begins, so all the dots are already out. They end
    // without a newline, which is why the error text starts with one.
    EXPECT_EQ(result.output,
              std::string(DEMO_PROGRESS) + "\nERROR: File '" + dest + "' could not be written.\n");
    EXPECT_EQ(result.status, 5);
  }
  EXPECT_FALSE(fs::exists(at("none")));
  EXPECT_TRUE(fs::is_empty(at("folder")));
}

TEST_F(EndToEnd, ReportsAFullDeviceAndLeavesIt) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no /dev/full";
  }
  // Not as root: a store that wrongly replaced a device must fail, not
  // take /dev/full away from the machine.
  const Result result = run_tool({"src.d64", "/dev/full"}, as_other_user());
  EXPECT_EQ(result.output,
            std::string(DEMO_PROGRESS) + "\nERROR: File '/dev/full' could not be written.\n");
  EXPECT_EQ(result.status, 5);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(EndToEnd, WritesToADeviceDirectly) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no /dev/null";
  }
  // A device has to be opened and written as it is. Making a temporary file and renaming it over
  // the name would need rights in /dev that the other user lacks.
  const Result result = run_tool({"src.d64", "/dev/null"}, as_other_user());
  EXPECT_EQ(result.output, DEMO_PROGRESS);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(EndToEnd, WritesIntoAFifoWithoutReplacingIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
  ASSERT_EQ(mkfifo(at("pipe.d64").c_str(), 0666), 0);
  // Holding both ends open lets the program open the FIFO at once; a pipe
  // large enough for a whole image lets it write without a reader waiting.
  const int fd = open(at("pipe.d64").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The call returns the new capacity, or -1 when it is refused, and one comparison covers both.
  // IMAGE_SIZE is cast to int because in an unsigned comparison -1 would look like a huge
  // capacity.
  if (fcntl(fd, F_SETPIPE_SZ, 1 << 20) < static_cast<int>(IMAGE_SIZE)) {
    close(fd);
    GTEST_SKIP() << "pipes here cannot hold a whole image";
  }

  const Result result = run_tool({"src.d64", "pipe.d64"});
  // One byte more than an image, so that surplus output shows up as a wrong length instead of
  // staying unread in the pipe.
  Image received(IMAGE_SIZE + 1);
  // The program has ended by now, so what it wrote is waiting in the pipe. A failed read gives a
  // negative count and is turned into an empty image, which fails the comparison.
  const ssize_t n = read(fd, received.data(), received.size());
  close(fd);
  received.resize(n > 0 ? static_cast<std::size_t>(n) : 0);

  EXPECT_EQ(result.output, DEMO_PROGRESS);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(received, converted_demo(Direction::BOTH));
  EXPECT_TRUE(fs::is_fifo(at("pipe.d64")));
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "pipe.d64"}));
#endif
}

TEST_F(EndToEnd, KeepsTheOldFileWholeWhenTheWriteFails) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no file size limit to make a write fail";
  }
  const Image old(1000, 0x55);
  write_file(at("old.d64"), old);
  const Conditions small_files = with_file_size_limit(100'000);

  // Covers an existing file, the source itself and a new name. All three runs fail, so the folder
  // must list the same two files after each of them and new.d64 must not appear.
  for (const std::string dest : {"old.d64", "src.d64", "new.d64"}) {
    SCOPED_TRACE(dest);
    const Result result = run_tool({"src.d64", dest}, small_files);
    EXPECT_EQ(result.output,
              std::string(DEMO_PROGRESS) + "\nERROR: File '" + dest + "' could not be written.\n");
    EXPECT_EQ(result.status, 5);
    // No temporary file is left behind either.
    EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "old.d64"}));
  }
  EXPECT_EQ(read_file(at("old.d64")), old);
  EXPECT_EQ(read_file(at("src.d64")), demo_image());
}

TEST_F(EndToEnd, RefusesADestinationTheUserMayNotWrite) {
  // The folder is open to all: a rename could replace the file, the user's
  // right to write it is what must be asked.
  fs::permissions(work, fs::perms::all);
  const Image old(1000, 0x55);
  write_file(at("readonly.d64"), old);
  // Comes after the file has been filled, since the file cannot be opened for writing by an
  // ordinary user afterwards.
  fs::permissions(at("readonly.d64"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const Result result = run_tool({"src.d64", "readonly.d64"}, as_other_user());
  EXPECT_EQ(result.output,
            std::string(DEMO_PROGRESS) + "\nERROR: File 'readonly.d64' could not be written.\n");
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(read_file(at("readonly.d64")), old);
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "readonly.d64"}));
}

TEST_F(EndToEnd, WritesDirectlyWhereNoTemporaryFileCanBeMade) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "a read-only folder on Windows still lets files be made in it";
  }
  fs::create_directory(at("locked"));
  // Must be created before the folder is locked further down. It ends up readable and writable for
  // everyone (0666), so the folder's rights are the only obstacle.
  write_file(at("locked/dest.d64"), Image(1000, 0x55));
  fs::permissions(at("locked/dest.d64"), fs::perms::all & ~fs::perms::owner_exec &
                                             ~fs::perms::group_exec & ~fs::perms::others_exec);
  fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);

  // A write that fails at the file size limit puts the old bytes back.
  Conditions small_files = as_other_user();
  small_files.file_size_limit = 100'000;
  // Goes before the successful run, while the file still holds its 1,000 old bytes. They fit
  // within the 100,000-byte limit, so the limit does not stop them from being written back.
  const Result failed = run_tool({"src.d64", "locked/dest.d64"}, small_files);
  EXPECT_EQ(failed.output,
            std::string(DEMO_PROGRESS) + "\nERROR: File 'locked/dest.d64' could not be written.\n");
  EXPECT_EQ(failed.status, 5);
  EXPECT_EQ(read_file(at("locked/dest.d64")), Image(1000, 0x55));

  // The same destination without the size limit, to show that the failure above came from the
  // limit and not from the locked folder.
  const Result written = run_tool({"src.d64", "locked/dest.d64"}, as_other_user());
  EXPECT_EQ(written.output, DEMO_PROGRESS);
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(read_file(at("locked/dest.d64")), converted_demo(Direction::BOTH));
  EXPECT_EQ(names_in("locked"), std::set<std::string>{"dest.d64"});

  // A new file cannot be made there at all.
  const Result refused = run_tool({"src.d64", "locked/new.d64"}, as_other_user());
  EXPECT_EQ(refused.output,
            std::string(DEMO_PROGRESS) + "\nERROR: File 'locked/new.d64' could not be written.\n");
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(names_in("locked"), std::set<std::string>{"dest.d64"});
}

TEST_F(EndToEnd, GivesAReplacedFileItsOldPermissionsAndANewOneThoseOfAPlainCreate) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no POSIX permission bits and no umask";
  }
  write_file(at("shared.d64"), Image(1000, 0x55));
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read;
  fs::permissions(at("shared.d64"), shared);

  // The umask 077 would turn a newly created file into 0600. The file must keep 0664, so the old
  // permissions have to be set explicitly on whatever replaces it.
  EXPECT_EQ(run_tool({"src.d64", "shared.d64"}, with_umask(077)).status, 0);
  EXPECT_EQ(fs::status(at("shared.d64")).permissions(), shared);
  EXPECT_EQ(read_file(at("shared.d64")), converted_demo(Direction::BOTH));

  // With no old file to follow, the usual rule applies: 0666 without the bits of 027 gives 0640.
  EXPECT_EQ(run_tool({"src.d64", "new.d64"}, with_umask(027)).status, 0);
  EXPECT_EQ(fs::status(at("new.d64")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(EndToEnd, WritesThroughASymbolicLinkAndKeepsTheLink) {
  fs::create_directory(at("target"));
  write_file(at("target/real.d64"), Image(1000, 0x55));
  std::error_code error;
  // The link's target is relative to the folder the link is in. Windows may refuse to make links
  // for an ordinary user, so an error there skips the test, while elsewhere it fails it.
  fs::create_symlink("target/real.d64", at("link.d64"), error);
  if (error && ON_WINDOWS) {
    GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
  }
  ASSERT_FALSE(error) << error.message();
  // Its target does not exist yet. Writing through it must create target/new.d64 and not put a
  // plain file in place of the link.
  fs::create_symlink("target/new.d64", at("dangling.d64"));

  for (const std::string link : {"link.d64", "dangling.d64"}) {
    SCOPED_TRACE(link);
    const Result result = run_tool({"-koala", "src.d64", link});
    EXPECT_EQ(result.output, DEMO_PROGRESS);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::is_symlink(at(link)));
    EXPECT_EQ(read_file(at(link)), converted_demo(Direction::KOALA));
  }
  EXPECT_EQ(fs::read_symlink(at("link.d64")), "target/real.d64");
  // Listing the target's folder catches a temporary file left beside the real file, which a
  // listing of the work folder would not show.
  EXPECT_EQ(names_in("target"), (std::set<std::string>{"real.d64", "new.d64"}));
}

TEST_F(EndToEnd, TakesNamesBeyondAsciiAsSourceAndDestination) {
  const std::string source = "Diskette \u2013 \u00c6r\u00f8.d64";
  const std::string copy = "Kopie \u2013 \u00c6r\u00f8.d64";
  write_file(at(source), demo_image());

  const Result converted = run_tool({"-std", source, copy});
  EXPECT_EQ(converted.output, DEMO_PROGRESS);
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(read_file(at(copy)), converted_demo(Direction::STD));

  // Converts the result of the first run. Its markers are all 0x3F by then, and koala sets each of
  // them to 0x81, so the outcome equals a direct koala conversion of the demo image.
  const Result in_place = run_tool({"-koala", copy, copy});
  EXPECT_EQ(in_place.status, 0);
  EXPECT_EQ(read_file(at(copy)), converted_demo(Direction::KOALA));
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", source, copy}));

  // The name comes back in the message byte for byte.
  const Result missing = run_tool({"\u00c6r\u00f8 missing.d64", copy});
  EXPECT_EQ(missing.output, "ERROR: File '\u00c6r\u00f8 missing.d64' not found.");
  EXPECT_EQ(missing.status, 3);
}

TEST_F(EndToEnd, RefusesADestinationAnotherProgramHoldsOpen) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX systems have no share modes: an open file does not stop a replace";
#else
  // One program keeps others from writing the file; one lets them write but
  // not delete or rename it, which the replacing rename needs.
  struct Case {
    const char* name;
    DWORD share;
  };
  // The first share mode lets others read but not write. The second adds writing but leaves out
  // FILE_SHARE_DELETE, without which Windows refuses to rename over the file.
  const Case CASES[] = {{"read-shared.d64", FILE_SHARE_READ},
                        {"write-shared.d64", FILE_SHARE_READ | FILE_SHARE_WRITE}};
  const Image old(1000, 0x55);
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    write_file(at(c.name), old);
    HANDLE held = CreateFileW(at(c.name).c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a valid handle nothing would hold the file, and the run below would test nothing.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Result result = run_tool({"src.d64", c.name});
    // The handle must stay open during the run and be closed before the checks, so that a failed
    // check cannot leave it open and keep TearDown from deleting the file.
    CloseHandle(held);
    EXPECT_EQ(result.output, std::string(DEMO_PROGRESS) + "\nERROR: File '" + c.name +
                                 "' could not be written.\n");
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(read_file(at(c.name)), old);
  }
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "read-shared.d64", "write-shared.d64"}));
#endif
}

TEST_F(EndToEnd, RefusesAFifoAsTheSourceWithoutWaitingForAWriter) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
  // Nobody ever writes into it: a program that waited would never end.
  ASSERT_EQ(mkfifo(at("pipe.d64").c_str(), 0666), 0);
  const Result result = run_tool({"pipe.d64", "dest.d64"});
  // The FIFO exists, so the answer is "could not be read" with status 4, not "not found" with
  // status 3.
  EXPECT_EQ(result.output, "ERROR: File 'pipe.d64' could not be read.\n");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "pipe.d64"}));
#endif
}

// A destination that is the program's own standard output gets the image
// alone, written through the open descriptor: a pipe gets a stream, a file
// opened with > gets the image and one opened with >> gets it after its old
// bytes. The texts go to standard error, and nowhere when standard error is
// that same file.
TEST_F(EndToEnd, WritesTheImageAloneIntoItsOwnStandardOutput) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no /dev/stdout, and the tests' runs cannot redirect its output";
  }
  // Where the program's standard output leads: a pipe the test reads, a file emptied first as with
  // >, or a file written at its end as with >>.
  enum class Output { PIPE, FILE, APPENDED };
  struct Case {
    std::string_view name;
    Output output;
    std::string destination;
    bool error_into_output;
  };
  const Case CASES[] = {
      {"/dev/stdout into a pipe", Output::PIPE, "/dev/stdout", false},
      {"/dev/fd/1 into a pipe", Output::PIPE, "/dev/fd/1", false},
      {"/dev/stdout into a pipe, 2>&1", Output::PIPE, "/dev/stdout", true},
      {"/dev/stdout into a file", Output::FILE, "/dev/stdout", false},
      {"/dev/stdout appended to a file", Output::APPENDED, "/dev/stdout", false},
      {"/dev/stdout appended to a file, 2>&1", Output::APPENDED, "/dev/stdout", true},
      {"the file's own name, > out.d64", Output::FILE, "out.d64", false},
      {"the file's own name, >> out.d64", Output::APPENDED, "out.d64", false},
  };
  const Image image = converted_demo(Direction::STD);
  const Image old_bytes(1000, 0x55);
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that 1,000 known bytes are there to be emptied, appended to
    // or, in the pipe cases, left alone.
    write_file(at("out.d64"), old_bytes);
    Conditions conditions;
    if (c.output != Output::PIPE) {
      conditions.output_file = at("out.d64");
      conditions.append_output = c.output == Output::APPENDED;
    }
    conditions.error_into_output = c.error_into_output;
    if (!c.error_into_output) {
      // Kept in root rather than in the work folder, so it does not turn up in the names checked
      // at the end.
      conditions.error_file = root / "errors.txt";
    }
    const Result result = run_tool({"-std", "src.d64", c.destination}, conditions);
    EXPECT_EQ(result.status, 0);
    // For a pipe the captured output is the image itself, so it is compared as bytes. In the case
    // with 2>&1 a progress dot mixed into the stream would show up here.
    const Image arrived =
        c.output == Output::PIPE ? Image(result.output.begin(), result.output.end()) : Image{};
    Image expected_file = old_bytes;
    if (c.output == Output::PIPE) {
      EXPECT_EQ(arrived, image);
    } else {
      EXPECT_EQ(result.output, "");
      // With > the file holds the image alone. With >> it holds 1,000 + 174,848 = 175,848 bytes,
      // which also shows that the program neither empties the file nor starts writing at its
      // beginning.
      expected_file = c.output == Output::APPENDED ? old_bytes : Image{};
      expected_file.insert(expected_file.end(), image.begin(), image.end());
    }
    EXPECT_EQ(read_file(at("out.d64")), expected_file);
    // When both streams share one target there is no separate text to check; the image comparison
    // above has already shown that the text was dropped.
    if (!c.error_into_output) {
      const Image errors = read_file(root / "errors.txt");
      EXPECT_EQ(std::string(errors.begin(), errors.end()), DEMO_PROGRESS);
    }
    EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "out.d64"}));
  }
}

// With the destination on standard output, an error goes to standard error
// too, and nothing reaches the image's stream but the bytes written.
TEST_F(EndToEnd, ReportsOnStandardErrorWhenTheDestinationIsStandardOutput) {
  if (ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no /dev/stdout, and the tests' runs cannot redirect its output";
  }
  struct Case {
    std::vector<std::string> args;
    // Left empty for the runs that should fail before anything is written. The value then also
    // serves as the expected length of the output file.
    std::optional<std::uint64_t> file_size_limit;
    int status;
    std::string errors;
  };
  const Case CASES[] = {
      {{"-std", "missing.d64", "/dev/stdout"}, {}, 3, "ERROR: File 'missing.d64' not found."},
      {{"-x", "src.d64", "/dev/stdout"},
       {},
       2,
       "ERROR: Unknown option!\n\n" + usage_text("d64marker")},
      {{"-std", "src.d64", "/dev/stdout"},
       100'000,
       5,
       std::string(DEMO_PROGRESS) + "\nERROR: File '/dev/stdout' could not be written.\n"},
  };
  for (const Case& c : CASES) {
    // The second argument is the source, since all three cases give an option first.
    SCOPED_TRACE(c.args[1]);
    write_file(at("out.d64"), Image{});
    Conditions conditions;
    conditions.output_file = at("out.d64");
    conditions.error_file = root / "errors.txt";
    conditions.file_size_limit = c.file_size_limit;
    const Result result = run_tool(c.args, conditions);
    EXPECT_EQ(result.status, c.status);
    const Image errors = read_file(root / "errors.txt");
    EXPECT_EQ(std::string(errors.begin(), errors.end()), c.errors);
    const Image written = read_file(at("out.d64"));
    const Image image = converted_demo(Direction::STD);
    // A write cut short by the limit leaves the bytes before it.
    EXPECT_EQ(written.size(), c.file_size_limit.value_or(0));
    // Compares as many bytes as were written with the start of the image. This needs the written
    // part to be no longer than the image, which the length check just above establishes.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), image.begin()));
  }
}

TEST_F(EndToEnd, ConvertsAFileWhoseNameLeavesNoRoomForATemporaryName) {
  // 252 bytes in UTF-8: 82 three-byte characters, two letters and ".d64".
  // Most file systems allow 255, too few to add a temporary file's suffix.
  std::string name;
  for (int i = 0; i < 82; ++i) {
    name += "\u3042";
  }
  name += "ab.d64";
  // Guards the arithmetic, 82 * 3 + 2 + 4 = 252, and also that the compiler encoded the characters
  // as UTF-8.
  ASSERT_EQ(name.size(), 252U);
  write_file(at(name), demo_image());

  const Result converted = run_tool({"-std", name, name});
  EXPECT_EQ(converted.output, DEMO_PROGRESS);
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(read_file(at(name)), converted_demo(Direction::STD));
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", name}));

  if (ON_WINDOWS) {
    return;  // no file size limit to make the write fail
  }
  // Asks for the other direction, so a file that was partly overwritten would differ from the std
  // image the first run left.
  const Result refused = run_tool({"-koala", name, name}, with_file_size_limit(100'000));
  EXPECT_EQ(refused.output,
            std::string(DEMO_PROGRESS) + "\nERROR: File '" + name + "' could not be written.\n");
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(read_file(at(name)), converted_demo(Direction::STD));
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", name}));
}

TEST_F(EndToEnd, NeverTouchesTheFilesBesideTheDestination) {
  // Names a temporary file might have had, this program's older ones among
  // them, each with bytes of its own.
  const std::string neighbours[] = {"dest.d64.0.tmp", "dest.d64.99.tmp", "dest.d64.tmp",
                                    "d64marker.tmp",  ".dest.d64",       "dest.d64~"};
  std::uint8_t fill = 1;
  for (const std::string& name : neighbours) {
    // Each neighbour gets its own fill byte, from 1 to 6, so a file that was swapped with another
    // one is noticed as well as a changed one.
    write_file(at(name), Image(100, fill++));
  }
  write_file(at("dest.d64"), Image(1000, 0x55));

  const Result result = run_tool({"src.d64", "dest.d64"});
  EXPECT_EQ(result.output, DEMO_PROGRESS);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(at("dest.d64")), converted_demo(Direction::BOTH));
  // Starts the count again so that the second loop, which goes through the names in the same
  // order, expects the byte each file was given.
  fill = 1;
  std::set<std::string> expected_names{"src.d64", "dest.d64"};
  for (const std::string& name : neighbours) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(at(name)), Image(100, fill++));
    expected_names.insert(name);
  }
  EXPECT_EQ(names_in(), expected_names);
}

TEST_F(EndToEnd, FollowsAChainOfLinksEachRelativeToItsOwnFolder) {
  for (const char* folder : {"a", "b", "c"}) {
    fs::create_directory(at(folder));
  }
  write_file(at("c/real.d64"), Image(1000, 0x55));
  std::error_code error;
  // The target is meant from folder "a", where the link is. Taken from the work folder, "../b"
  // would lead out of it, so a program that resolved it there would miss the file.
  fs::create_symlink("../b/second.d64", at("a/first.d64"), error);
  if (error && ON_WINDOWS) {
    GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
  }
  ASSERT_FALSE(error) << error.message();
  fs::create_symlink("../c/real.d64", at("b/second.d64"));

  const Result result = run_tool({"-koala", "src.d64", "a/first.d64"});
  EXPECT_EQ(result.output, DEMO_PROGRESS);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(at("c/real.d64")), converted_demo(Direction::KOALA));
  EXPECT_EQ(fs::read_symlink(at("a/first.d64")), "../b/second.d64");
  EXPECT_EQ(fs::read_symlink(at("b/second.d64")), "../c/real.d64");
  // Each folder on the way must hold just its own entry. A temporary file may be needed beside the
  // real file, but none may remain in any of the three.
  EXPECT_EQ(names_in("a"), std::set<std::string>{"first.d64"});
  EXPECT_EQ(names_in("b"), std::set<std::string>{"second.d64"});
  EXPECT_EQ(names_in("c"), std::set<std::string>{"real.d64"});
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "a", "b", "c"}));
}

TEST_F(EndToEnd, LeavesTheOldImageUnderAHardLinksOtherName) {
  write_file(at("disk.d64"), demo_image());
  std::error_code error;
  fs::create_hard_link(at("disk.d64"), at("other.d64"), error);
  if (error && ON_WINDOWS) {
    GTEST_SKIP() << "hard links cannot be made here: " << error.message();
  }
  ASSERT_FALSE(error) << error.message();

  EXPECT_EQ(run_tool({"-std", "disk.d64", "disk.d64"}).status, 0);
  EXPECT_EQ(read_file(at("disk.d64")), converted_demo(Direction::STD));
  // A write into the existing file would change both names, since they share one file. The old
  // bytes here show that the new image was stored as a separate file and took over only the name
  // disk.d64.
  EXPECT_EQ(read_file(at("other.d64")), demo_image());
}

#ifndef _WIN32
// Root's files in a folder where everyone may make files, as /tmp is, for
// the tests of one user converting another's file.
class OtherUsersFiles : public EndToEnd {
 protected:
  // The base class goes first, so that the temporary tree exists for TearDown even when the test
  // is skipped. A skip in SetUp also keeps the test's body from running.
  void SetUp() override {
    EndToEnd::SetUp();
    if (geteuid() != 0) {
      GTEST_SKIP() << "only root can make files of two users";
    }
    fs::permissions(work, fs::perms::all);
  }

  // The type is written as "struct stat" because the function of the same name hides it. EXPECT is
  // used since ASSERT cannot return from a function with a result; on failure the caller gets a
  // zeroed structure.
  static struct stat status_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return status;
  }
};

TEST_F(OtherUsersFiles, RootConvertingAUsersFileInPlaceKeepsItsOwnerAndMode) {
  write_file(at("theirs.d64"), demo_image());
  // Hands the file over after root has written it. A replacement made by root would belong to
  // root, so the program has to pass the owner and group on to the new file itself.
  ASSERT_EQ(chown(at("theirs.d64").c_str(), run_program::NOBODY, run_program::NOBODY), 0);
  ASSERT_EQ(chmod(at("theirs.d64").c_str(), 0640), 0);

  EXPECT_EQ(run_tool({"-std", "theirs.d64", "theirs.d64"}).status, 0);
  EXPECT_EQ(read_file(at("theirs.d64")), converted_demo(Direction::STD));
  const struct stat after = status_of(at("theirs.d64"));
  EXPECT_EQ(after.st_uid, run_program::NOBODY);
  EXPECT_EQ(after.st_gid, run_program::NOBODY);
  // The mask removes the file type bits from st_mode and leaves the permissions together with the
  // set-id and sticky bits.
  EXPECT_EQ(after.st_mode & 07777U, 0640U);
}

TEST_F(OtherUsersFiles, AStickyFolderLetsAUserWriteRootsFileInPlaceButNotReplaceIt) {
  // In a sticky folder only a file's owner may rename over it; everyone may
  // write this one.
  ASSERT_EQ(chmod(work.c_str(), 01777), 0);
  write_file(at("shared.d64"), Image(1000, 0x55));
  ASSERT_EQ(chmod(at("shared.d64").c_str(), 0666), 0);
  // Taken before the run, to tell later whether the file was written or replaced.
  const ino_t inode = status_of(at("shared.d64")).st_ino;

  const Result written = run_tool({"src.d64", "shared.d64"}, as_other_user());
  EXPECT_EQ(written.output, DEMO_PROGRESS);
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(read_file(at("shared.d64")), converted_demo(Direction::BOTH));
  const struct stat after = status_of(at("shared.d64"));
  // The same inode and owner show that the bytes went into the existing file. The list of names
  // then shows that the attempt at a replacement left no temporary file behind.
  EXPECT_EQ(after.st_ino, inode);
  EXPECT_EQ(after.st_uid, 0U);
  EXPECT_EQ(names_in(), (std::set<std::string>{"src.d64", "shared.d64"}));
}
#endif

}  // namespace
