/*
 * Checks that start-up builds the character service with the window as its log sink. Once built,
 * the app's character methods serve generation, the reference lists, generation settings and
 * editable reference values. Before start-up the service is absent and the settings call fails
 * with the not-connected error.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "services/character_fakes.h"
#include "services/character_service.h"
#include "support/temp_dir.h"

namespace chorwell {
namespace {

using testing::RecordingWindow;
using testing::TempDir;

TEST(CharacterWiring, StartupBuildsTheServiceWithTheWindow) {
  TempDir dir;
  Database db;
  App app("char_manager", dir.path(), db);
  EXPECT_EQ(app.characterService(), nullptr);
  EXPECT_EQ(app.GetGenSettings().error().message, kNotConnected) << "before start-up";

  RecordingWindow window;
  ::testing::internal::CaptureStdout();
  app.startup(&window);
  ASSERT_NE(app.characterService(), nullptr);
  auto generated = app.characterService()->GenerateCharacters(2);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(generated) << generated.error().message;
  EXPECT_EQ(generated->size(), 2u);

  bool heard = false;
  for (const auto& [event, text] : window.events)
    heard = heard || (event == "debug_log" && text == "[DEBUG] Loaded 305 jobs, 279 hobbies, 85 regions");
  EXPECT_TRUE(heard) << "generation reaches the window through the start-up emitter";

  EXPECT_EQ(app.GetJobCategories().size(), 305u);
  EXPECT_EQ(app.GetHobbies().size(), 279u);
  EXPECT_EQ(app.GetMBTITypes().front(), "ISTJ");
  ASSERT_TRUE(app.SaveGenSettings(25, 35, 60, true, true));
  auto settings = app.GetGenSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->minAge, 25);
  EXPECT_EQ(settings->maxAge, 35);
  EXPECT_EQ(settings->maleRatio, 60);
  EXPECT_TRUE(settings->useAge && settings->useGender);
  // Input separated by newlines is read back joined with a comma and a space.
  ASSERT_TRUE(app.SaveCharacterRefValue("regions", "달\n화성"));
  EXPECT_EQ(app.GetCharacterRefValues()["regions"], "달, 화성");
  // Reset restores the built-in region list, checked by its leading characters.
  EXPECT_EQ(app.ResetCharacterRefValue("regions").value().substr(0, 15), "서울광역시");
  app.shutdown();
}

}  // namespace
}  // namespace chorwell
