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

// Every kind of the table is told by a length or by first bytes that the
// page's share of a file holds, under a name of its own; the program
// converts exactly the disk images.
TEST(SourceKinds, AreToldApartByLengthOrSignatureAndNamed) {
  std::set<std::string_view> names;
  for (const SourceKindInfo& row : source_kinds()) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.name.empty());
    EXPECT_EQ(&source_kind_info(row.kind), &row);
    EXPECT_EQ(is_disk_image(row.kind), row.refusal.empty());
    for (const std::string_view signature : row.signatures) {
      EXPECT_LE(signature.size(), SIGNATURE_LENGTH);
    }
    const bool told = std::any_of(row.sizes.begin(), row.sizes.end(),
                                  [](std::size_t size) { return size != 0; }) ||
                      !row.signatures[0].empty();
    // An X64 of another drive is told by the X64's signature.
    EXPECT_EQ(told, row.kind != SourceKind::X64_OTHER);
    if (row.kind != SourceKind::X64_OTHER) {
      EXPECT_TRUE(names.insert(row.name).second) << "a second kind named " << row.name;
      EXPECT_FALSE(row.extensions[0].empty());
    }
  }
  EXPECT_FALSE(is_disk_image(SourceKind::TOO_SHORT));
  EXPECT_EQ(source_kind_info(SourceKind::TOO_SHORT).name, "");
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
