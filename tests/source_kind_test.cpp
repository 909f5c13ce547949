// SPDX-License-Identifier: MIT
// The table of source kinds, and the manual page and the bash completion
// held to it: every kind the table names is in the manual page with its
// lengths, and the completion offers exactly the extensions of the kinds
// the program converts.
#include "source_kind.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace {

using namespace d64marker;

std::string read_text(const char* path) {
  const std::vector<std::uint8_t> bytes = test_support::read_file(path);
  return {bytes.begin(), bytes.end()};
}

// A length as the manual page writes it: 1,066,496.
std::string with_commas(std::size_t size) {
  const std::string digits = std::to_string(size);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      text += ',';
    }
    text += digits[i];
  }
  return text;
}

// Every kind of the table is told by a length, by first bytes that the
// page's share of a file holds, or by a header check, under a name of its
// own; a kind whose sectors are read has their geometry; the program
// converts exactly the kinds without a refusal.
TEST(SourceKinds, AreToldApartByLengthOrSignatureAndNamed) {
  std::set<std::string_view> names;
  for (const SourceKindInfo& row : source_kinds()) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.name.empty());
    EXPECT_EQ(&source_kind_info(row.kind), &row);
    EXPECT_EQ(is_disk_image(row.kind), row.converts);
    EXPECT_EQ(row.converts, row.refusal.empty());
    for (const std::string_view signature : row.signatures) {
      EXPECT_LE(signature.size(), SIGNATURE_LENGTH);
    }
    const bool by_size =
        std::any_of(row.sizes.begin(), row.sizes.end(), [](std::size_t size) { return size != 0; });
    const bool by_signature = !row.signatures[0].empty();
    const bool by_header = row.has_header != nullptr;
    EXPECT_EQ(by_size, row.told == Told::LENGTH);
    EXPECT_EQ(by_header, row.told == Told::HEADER);
    EXPECT_EQ(by_header, !row.header_rule.empty());
    // An X64 of another drive is told by the X64's signature.
    EXPECT_EQ(by_signature,
              (row.told == Told::IMAGE_SIGNATURE || row.told == Told::FILE_SIGNATURE) &&
                  row.kind != SourceKind::X64_OTHER);
    const bool of_one_geometry =
        row.layout == Layout::SECTORS || row.layout == Layout::X64 || row.layout == Layout::GCR;
    EXPECT_EQ(row.geometry != nullptr, of_one_geometry);
    if (row.kind != SourceKind::X64_OTHER) {
      EXPECT_TRUE(names.insert(row.name).second) << "a second kind named " << row.name;
      EXPECT_FALSE(row.extensions[0].empty());
    }
  }
  EXPECT_FALSE(is_disk_image(SourceKind::TOO_SHORT));
  EXPECT_EQ(source_kind_info(SourceKind::TOO_SHORT).name, "");
}

// Whether a file is an image whatever its name: a length of its kind's
// images, an X64 whose D64 has one, a G64 or G71 by its signature; never a
// kind the program refuses.
TEST(SourceKinds, CallAFileStandardByTheLengthsOfItsKind) {
  struct Case {
    SourceKind kind;
    std::size_t size;
    bool standard;
  };
  const Case CASES[] = {
      {SourceKind::D64, 174'848, true},      {SourceKind::D64, 197'376, true},
      {SourceKind::D64, 180'000, false},     {SourceKind::D81, 822'400, true},
      {SourceKind::X64, 64 + 196'608, true}, {SourceKind::X64, 64 + 180'000, false},
      {SourceKind::G64, 333'744, true},      {SourceKind::G71, 12, true},
      {SourceKind::D2M, 1'658'880, true},    {SourceKind::DNP, 196'608, true},
      {SourceKind::NIB, 174'848, false},     {SourceKind::TOO_SHORT, 1'000, false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << source_kind_info(c.kind).name << " of " << c.size);
    EXPECT_EQ(is_standard(c.kind, c.size), c.standard);
  }
}

TEST(SourceKinds, HoldTheManualPageToEveryKindAndLength) {
  const std::string page = read_text(MAN_PAGE);
  for (const SourceKindInfo& row : source_kinds()) {
    SCOPED_TRACE(row.name);
    // The page names a kind it converts as the tag of its paragraph.
    const std::string name =
        is_disk_image(row.kind) ? ".B " + std::string(row.name) + "\n" : std::string(row.name);
    EXPECT_NE(page.find(name), std::string::npos) << "the manual page does not name " << name;
    for (const std::size_t size : row.sizes) {
      if (size != 0) {
        EXPECT_NE(page.find(with_commas(size)), std::string::npos)
            << "the manual page does not give the length " << with_commas(size);
      }
    }
    if (is_disk_image(row.kind)) {
      EXPECT_NE(page.find(" ." + std::string(row.extensions[0])), std::string::npos)
          << "the manual page does not give the extension ." << row.extensions[0];
    }
  }
}

TEST(SourceKinds, HoldTheCompletionToTheExtensionsOfTheConvertedKinds) {
  const std::string script = read_text(COMPLETION_SCRIPT);
  // The one pattern of the script's file names: \.(d64|d71|...)$
  const std::string opening = "\\.(";
  const std::size_t start = script.find(opening);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = script.find(")$", start);
  ASSERT_NE(end, std::string::npos);
  std::set<std::string> offered;
  std::istringstream alternatives(
      script.substr(start + opening.size(), end - start - opening.size()));
  for (std::string extension; std::getline(alternatives, extension, '|');) {
    offered.insert(extension);
  }
  std::set<std::string> converted;
  for (const SourceKindInfo& row : source_kinds()) {
    if (is_disk_image(row.kind)) {
      for (const std::string_view extension : row.extensions) {
        if (!extension.empty()) {
          converted.emplace(extension);
        }
      }
    }
  }
  EXPECT_EQ(offered, converted);
}

}  // namespace
