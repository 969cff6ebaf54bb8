/*
 * Checks the built-in avatar catalogue. GetAvatarImages maps English or Korean gender words to one
 * folder's thirty numbered picture names and logs that count. Any other text gives an empty list,
 * and every listed name must resolve through resources::Find to a distinct 256 by 256 PNG.
 */
#include "services/avatar_catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "core/resources.h"

namespace chorwell {
namespace {

// Reads four bytes from at as a big-endian number. Each byte is cast to unsigned char first, so
// high bytes do not sign-extend.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(AvatarCatalogue, ThirtyPicturesPerGender) {
  struct Case {
    const char* gender;
    const char* folder;
  } cases[] = {{"male", "male"}, {"남성", "male"}, {"female", "female"}, {"여성", "female"}};
  for (const auto& k : cases) {
    ::testing::internal::CaptureStdout();
    auto names = GetAvatarImages(k.gender);
    const std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(names) << names.error().message;
    ASSERT_EQ(names->size(), 30u) << k.gender;
    for (std::size_t i = 0; i < names->size(); ++i)
      EXPECT_EQ((*names)[i], fmt::format("{}_{:04d}.png", k.folder, i + 1));
    EXPECT_EQ(console, fmt::format("[DEBUG] Loaded 30 avatar images from avarta/{}\n", k.folder));
  }
}

TEST(AvatarCatalogue, OtherGenderTextGivesNothing) {
  // Matching is exact, so Male and males give nothing, yet the call still succeeds.
  for (const char* gender : {"", "Male", "기타", "males"}) {
    auto names = GetAvatarImages(gender);
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty()) << gender;
  }
}

TEST(AvatarCatalogue, EveryPictureIsADistinct256SquarePng) {
  std::set<std::string_view> distinct;
  for (const char* folder : {"male", "female"}) {
    ::testing::internal::CaptureStdout();
    auto names = GetAvatarImages(folder);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(names);
    for (const auto& name : *names) {
      auto bytes = resources::Find(std::string("avarta/") + folder + "/" + name);
      ASSERT_TRUE(bytes) << name;
      ASSERT_GT(bytes->size(), 24u) << name;
      EXPECT_EQ(bytes->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << name;
      EXPECT_EQ(bytes->substr(12, 4), "IHDR") << name;
      // A PNG's IHDR data starts at byte 16 with the width; the height follows at byte 20.
      EXPECT_EQ(BigEndian32(*bytes, 16), 256u) << name;
      EXPECT_EQ(BigEndian32(*bytes, 20), 256u) << name;
      // Keying the set on the whole file catches any two byte-for-byte identical pictures.
      EXPECT_TRUE(distinct.insert(*bytes).second) << name << " repeats another picture";
    }
  }
  EXPECT_EQ(distinct.size(), 60u);
}

}  // namespace
}  // namespace chorwell
