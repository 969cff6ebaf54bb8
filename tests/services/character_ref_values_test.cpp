/*
 * Tests the character service's reference lists and generation settings, which live in the
 * settings table under keys prefixed "ref_". Each test gets a fresh TestBoard whose database backs
 * a CharacterService, plus a ScriptedDialogs that answers file dialogs with a scripted result and
 * records every dialog it is asked to open. Reads fall back to built-in lists or default numbers
 * when nothing usable is stored, and saves normalise list text before writing it. Export and
 * import move the three lists through a sectioned text file chosen through the dialogs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/text.h"
#include "services/character_fakes.h"
#include "services/character_service.h"
#include "support/board.h"

namespace chorwell {
namespace {

using testing::ReadFile;
using testing::ScriptedDialogs;
using testing::TestBoard;
using testing::WriteFile;

// Joins with ", " because that is the format in which the service both shows and stores lists, so
// {"a", "b"} is expected as "a, b".
std::string JoinedBuiltin(const std::vector<std::string>& items) { return text::Join(items, ", "); }

class RefValuesTest : public ::testing::Test {
 protected:
  // Callers pass the full stored key, prefix included, such as "ref_hobbies", since the service
  // adds "ref_" to the short key it is given.
  std::string Setting(const std::string& key) {
    return board.QueryText("SELECT value FROM settings WHERE key_name = '" + key + "'");
  }
  // Counts rows instead of reading the value, so a test can tell a row holding an empty value
  // apart from no row at all.
  std::int64_t HasSetting(const std::string& key) {
    return board.QueryInt("SELECT COUNT(*) FROM settings WHERE key_name = '" + key + "'");
  }

  // Declared before service because members are built in declaration order and service needs
  // board.db() to exist.
  TestBoard board;
  CharacterService service{board.db()};
  // Its answer is set per test, and its calls vector keeps every dialog opened, in order, across
  // all service calls in the test.
  ScriptedDialogs dialogs;
};

TEST_F(RefValuesTest, ShownListsAreOverridesOrBuiltins) {
  // With no override stored, exactly three keys come back, each holding its built-in list joined.
  auto shown = service.GetCharacterRefValues();
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown["job_categories"], JoinedBuiltin(BuiltinJobCategories()));
  EXPECT_EQ(shown["hobbies"], JoinedBuiltin(BuiltinHobbies()));
  EXPECT_EQ(shown["regions"], JoinedBuiltin(BuiltinRegions()));

  // Shown exactly as stored, even when not normalised; an empty override shows the built-in list.
  board.Exec("INSERT INTO settings (key_name, value) VALUES ('ref_hobbies', ' 바둑,, ''장기'' '), ('ref_regions', '')");
  // The SQL '' escapes to one quote, so the stored text is " 바둑,, '장기' " and is shown unchanged,
  // with its spaces, empty item and quotes kept.
  shown = service.GetCharacterRefValues();
  EXPECT_EQ(shown["hobbies"], " 바둑,, '장기' ");
  EXPECT_EQ(shown["regions"], JoinedBuiltin(BuiltinRegions()));

  // A default-constructed Database is never connected, yet this read still returns the built-in
  // lists instead of an error.
  Database closed;
  auto fallback = CharacterService(closed).GetCharacterRefValues();
  EXPECT_EQ(fallback["hobbies"], JoinedBuiltin(BuiltinHobbies()));
}

TEST_F(RefValuesTest, SavingNormalisesTheText) {
  // The input mixes CRLF and LF line ends, both quote kinds, a repeated item and blank lines; the
  // stored "뜨개질, 서예" shows that quotes and empty entries are dropped, the repeat keeps only its
  // first place, and items are joined with ", ".
  ASSERT_TRUE(service.SaveCharacterRefValue("hobbies", "'뜨개질'\r\n\"서예\"\n뜨개질\n\n"));
  EXPECT_EQ(Setting("ref_hobbies"), "뜨개질, 서예");
  // loadRefValues splits the stored override back into items, and the override wins over the
  // built-in list passed in.
  EXPECT_EQ(service.loadRefValues("hobbies", BuiltinHobbies()), (std::vector<std::string>{"뜨개질", "서예"}));

  // Commas and newlines both separate items, and input order is kept rather than sorted: "c,b\na"
  // is stored as "c, b, a".
  ASSERT_TRUE(service.SaveCharacterRefValue("hobbies", "c,b\na"));
  EXPECT_EQ(Setting("ref_hobbies"), "c, b, a") << "a later save replaces the earlier value";

  // Any key is stored as "ref_" plus the key.
  ASSERT_TRUE(service.SaveCharacterRefValue("anything", "x")) << "the key is not checked";
  EXPECT_EQ(Setting("ref_anything"), "x");

  // Spaces, a lone comma and an empty quoted item normalise to nothing, yet a row is still written
  // with an empty value.
  ASSERT_TRUE(service.SaveCharacterRefValue("regions", " \n ,'' "));
  EXPECT_EQ(HasSetting("ref_regions"), 1);
  EXPECT_EQ(Setting("ref_regions"), "");
  // An empty stored value makes loadRefValues fall back to the built-in list passed in.
  EXPECT_EQ(service.loadRefValues("regions", BuiltinRegions()), BuiltinRegions());
}

TEST_F(RefValuesTest, ResetRemovesTheOverride) {
  ASSERT_TRUE(service.SaveCharacterRefValue("regions", "달"));
  // Reset deletes the override row and returns the built-in list joined, which is what
  // GetCharacterRefValues will now show.
  auto reset = service.ResetCharacterRefValue("regions");
  ASSERT_TRUE(reset);
  EXPECT_EQ(*reset, JoinedBuiltin(BuiltinRegions()));
  // The built-in region list has 85 items, so splitting the returned text on ", " gives 85 parts.
  EXPECT_EQ(text::Split(*reset, ", ").size(), 85u);
  EXPECT_EQ(HasSetting("ref_regions"), 0);

  // Reset accepts only the three list keys and names any other key in its error, unlike
  // SaveCharacterRefValue, which accepts any key.
  EXPECT_EQ(service.ResetCharacterRefValue("jobs").error().message, "알 수 없는 키: jobs");
  // Resetting a list that has no override still succeeds and returns its built-ins.
  EXPECT_EQ(service.ResetCharacterRefValue("job_categories").value(), JoinedBuiltin(BuiltinJobCategories()));
}

TEST_F(RefValuesTest, GenSettingsAsStoredWithWiderBooleans) {
  // On an empty board the defaults are ages 15 to 64, ratio 50 and both flags false.
  auto fresh = service.GetGenSettings();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->minAge, 15);
  EXPECT_EQ(fresh->maxAge, 64);
  EXPECT_EQ(fresh->maleRatio, 50);
  EXPECT_FALSE(fresh->useAge);
  EXPECT_FALSE(fresh->useGender);

  // Case one keeps out-of-range numbers unclamped and reads "T" as true and "False" as false; case
  // two shows that "x", "" and "7.5" fall back to each field's default, that "yes" is false and
  // "1" is true; case three shows that "+20" and "0" parse and that "True" and "t" are true.
  struct Case {
    const char* minAge;
    const char* maxAge;
    const char* ratio;
    const char* useAge;
    const char* useGender;
    GenSettings expected;
  } cases[] = {
      {"-5", "300", "150", "T", "False", {-5, 300, 150, true, false}},  // unclamped
      {"x", "", "7.5", "yes", "1", {15, 64, 50, false, true}},
      {"+20", "30", "0", "True", "t", {20, 30, 0, true, true}},
  };
  for (const auto& k : cases) {
    // INSERT OR REPLACE replaces the rows an earlier case wrote, so each case reads only its own
    // five values.
    board.Exec(std::string("INSERT OR REPLACE INTO settings (key_name, value) VALUES ('ref_min_age', '") + k.minAge +
               "'), ('ref_max_age', '" + k.maxAge + "'), ('ref_male_ratio', '" + k.ratio + "'), ('ref_use_age', '" +
               k.useAge + "'), ('ref_use_gender', '" + k.useGender + "')");
    auto s = service.GetGenSettings();
    ASSERT_TRUE(s);
    // Streaming the raw input into the failure message shows which case failed.
    EXPECT_EQ(s->minAge, k.expected.minAge) << k.minAge;
    EXPECT_EQ(s->maxAge, k.expected.maxAge) << k.maxAge;
    EXPECT_EQ(s->maleRatio, k.expected.maleRatio) << k.ratio;
    EXPECT_EQ(s->useAge, k.expected.useAge) << k.useAge;
    EXPECT_EQ(s->useGender, k.expected.useGender) << k.useGender;
  }
}

TEST_F(RefValuesTest, SavingGenSettingsWritesFiveRowsTogether) {
  // Numbers are stored as decimal text and flags as the words "true" and "false".
  ASSERT_TRUE(service.SaveGenSettings(20, 40, 70, true, false));
  EXPECT_EQ(Setting("ref_min_age"), "20");
  EXPECT_EQ(Setting("ref_max_age"), "40");
  EXPECT_EQ(Setting("ref_male_ratio"), "70");
  EXPECT_EQ(Setting("ref_use_age"), "true");
  EXPECT_EQ(Setting("ref_use_gender"), "false");
  // loadGenSettings returns a plain GenSettings rather than a Result, parsed from the rows just
  // written.
  const GenSettings loaded = service.loadGenSettings();
  EXPECT_EQ(loaded.minAge, 20);
  EXPECT_EQ(loaded.maxAge, 40);
  EXPECT_EQ(loaded.maleRatio, 70);
  EXPECT_TRUE(loaded.useAge);
  EXPECT_FALSE(loaded.useGender);

  // A refused last write rolls the earlier four back.
  board.Exec(
      "CREATE TRIGGER refuse_gender BEFORE INSERT ON settings WHEN NEW.key_name = 'ref_use_gender' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  // The trigger aborts only the insert of ref_use_gender, the fifth row; its RAISE text comes back
  // unchanged, and the other rows still hold the first save, so all five writes succeed or fail
  // together.
  auto st = service.SaveGenSettings(30, 50, 10, false, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "refused by test");
  EXPECT_EQ(Setting("ref_min_age"), "20");
  EXPECT_EQ(Setting("ref_male_ratio"), "70");
  EXPECT_EQ(Setting("ref_use_age"), "true");
}

TEST_F(RefValuesTest, ExportWritesTheFileWhereChosen) {
  // One override next to two unchanged lists, so the exported file mixes both sources.
  ASSERT_TRUE(service.SaveCharacterRefValue("hobbies", "바둑, 장기"));
  const auto path = (board.dir() / "참조값.txt").string();
  // The dialog returns this path as though the user had chosen it.
  dialogs.answer = path;

  auto out = service.ExportReferenceValues(dialogs);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, path);
  // Export opens exactly one save dialog, with a fixed title, a proposed file name and a single
  // *.txt filter.
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "save");
  EXPECT_EQ(dialogs.calls[0].title, "참조값 내보내기");
  EXPECT_EQ(dialogs.calls[0].proposedName, "data_생성참조값.txt");
  ASSERT_EQ(dialogs.calls[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].filters[0].displayName, "Text Files (*.txt)");
  EXPECT_EQ(dialogs.calls[0].filters[0].pattern, "*.txt");

  // Each list gets a bracketed header and one line of its shown text, in the order job categories,
  // hobbies, regions, with a blank line between sections and a final newline.
  EXPECT_EQ(ReadFile(path), "[직종]\n" + JoinedBuiltin(BuiltinJobCategories()) + "\n\n[취미]\n바둑, 장기\n\n[지역]\n" +
                                JoinedBuiltin(BuiltinRegions()) + "\n");
  const auto perms = std::filesystem::status(path).permissions();
  // Masking with perms::all compares only the permission bits, which must be owner read and write
  // plus read for group and others.
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);

  // Writing again replaces the file.
  ASSERT_TRUE(service.SaveCharacterRefValue("hobbies", "장기"));
  // The same answer path is used again, and the hobbies section now holds only the new value.
  ASSERT_TRUE(service.ExportReferenceValues(dialogs));
  EXPECT_NE(ReadFile(path).find("[취미]\n장기\n"), std::string::npos);
}

TEST_F(RefValuesTest, CancelledOrFailedDialogsAreNotErrors) {
  // An empty path and a failed dialog Result are both treated as a cancel: export and import
  // succeed and return an empty string.
  for (Result<std::string> answer : {Result<std::string>(std::string()), Result<std::string>(Fail("dialog gone"))}) {
    dialogs.answer = answer;
    auto exported = service.ExportReferenceValues(dialogs);
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exported, "");
    auto imported = service.ImportReferenceValues(dialogs);
    ASSERT_TRUE(imported);
    EXPECT_EQ(*imported, "");
  }
  // No ref_ row exists, so a cancelled import stores nothing.
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM settings WHERE key_name LIKE 'ref_%'"), 0);
  // Each loop pass opens an export dialog and then an import dialog, so calls alternate save and
  // open; index 1 is the first import dialog.
  ASSERT_EQ(dialogs.calls.size(), 4u);
  EXPECT_EQ(dialogs.calls[1].kind, "open");
  EXPECT_EQ(dialogs.calls[1].title, "참조값 불러오기 (UTF-8)");
  ASSERT_EQ(dialogs.calls[1].filters.size(), 1u);
  EXPECT_EQ(dialogs.calls[1].filters[0].pattern, "*.txt");
}

TEST_F(RefValuesTest, FileErrorsAreReturned) {
  // The folder does not exist, so opening the file fails for both writing and reading, and each
  // error starts with "open ".
  dialogs.answer = (board.dir() / "없는폴더" / "out.txt").string();
  auto exported = service.ExportReferenceValues(dialogs);
  ASSERT_FALSE(exported);
  EXPECT_TRUE(exported.error().message.starts_with("open ")) << exported.error().message;

  auto imported = service.ImportReferenceValues(dialogs);
  ASSERT_FALSE(imported);
  EXPECT_TRUE(imported.error().message.starts_with("open ")) << imported.error().message;
}

TEST_F(RefValuesTest, ExportThenImportGivesTheSameLists) {
  // Only regions is overridden, so before holds two built-in lists and one override.
  ASSERT_TRUE(service.SaveCharacterRefValue("regions", "달, 화성, 목성"));
  const auto before = service.GetCharacterRefValues();
  const auto path = (board.dir() / "lists.txt").string();
  dialogs.answer = path;
  ASSERT_TRUE(service.ExportReferenceValues(dialogs));

  // Change everything, then bring the file back.
  ASSERT_TRUE(service.SaveCharacterRefValue("regions", "금성"));
  ASSERT_TRUE(service.SaveCharacterRefValue("job_categories", "광부"));
  // On success import returns the path it read.
  auto imported = service.ImportReferenceValues(dialogs);
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(*imported, path);
  EXPECT_EQ(service.GetCharacterRefValues(), before);

  // From then on the lists are stored as overrides, also where the built-in lists were in use.
  EXPECT_EQ(Setting("ref_job_categories"), JoinedBuiltin(BuiltinJobCategories()));
  EXPECT_EQ(Setting("ref_hobbies"), JoinedBuiltin(BuiltinHobbies()));
  EXPECT_EQ(Setting("ref_regions"), "달, 화성, 목성");
  // The stored text splits back into exactly the built-in items, so joining and splitting
  // round-trip.
  EXPECT_EQ(service.loadRefValues("hobbies", BuiltinHobbies()), BuiltinHobbies());
}

TEST_F(RefValuesTest, ImportRules) {
  const auto path = (board.dir() / "in.txt").string();
  dialogs.answer = path;

  // A byte-order mark hides the first header; later sections still apply. Several lines
  // per section are joined; unknown sections and lines before the first one are ignored.
  WriteFile(path, "\xEF\xBB\xBF[직종]\r\n광부\r\n\r\n[취미]\r\n바둑, '장기'\r\n  체스  \r\n[기타]\r\n무시\r\n");
  // CRLF line ends are accepted, and the two hobby lines are trimmed, stripped of quotes and
  // joined into one list.
  ASSERT_TRUE(service.ImportReferenceValues(dialogs));
  EXPECT_EQ(HasSetting("ref_job_categories"), 0);
  EXPECT_EQ(Setting("ref_hobbies"), "바둑, 장기, 체스");
  EXPECT_EQ(HasSetting("ref_regions"), 0);

  // Only the sections present are saved; an empty section stores an empty value.
  WriteFile(path, "머리말\n[지역]\n\n");
  // The hobbies row written by the previous import is left alone, because this file has no hobbies
  // section.
  ASSERT_TRUE(service.ImportReferenceValues(dialogs));
  EXPECT_EQ(HasSetting("ref_regions"), 1);
  EXPECT_EQ(Setting("ref_regions"), "");
  EXPECT_EQ(Setting("ref_hobbies"), "바둑, 장기, 체스");

  // The cases are an empty file, a header with a space inside its brackets, a header hidden by the
  // byte-order mark as the only section, and a bare list with no header; none has a recognised
  // section, so each fails with the same error.
  for (const char* content : {"", "[직종 ]\n광부\n", "\xEF\xBB\xBF[직종]\n광부\n", "광부, 어부\n"}) {
    WriteFile(path, content);
    auto none = service.ImportReferenceValues(dialogs);
    ASSERT_FALSE(none) << content;
    EXPECT_EQ(none.error().message, "유효한 데이터 섹션([직종], [취미], [지역])을 찾지 못했습니다");
  }
}

// No fixture is used here, so the service wraps a Database that is never connected.
TEST(RefValuesClosed, OperationsThatNeedTheBoardSaySo) {
  Database closed;
  CharacterService service(closed);
  // Saves, reset and GetGenSettings report kNotConnected, while GetCharacterRefValues falls back
  // to the built-ins instead.
  EXPECT_EQ(service.SaveCharacterRefValue("hobbies", "a").error().message, kNotConnected);
  EXPECT_EQ(service.ResetCharacterRefValue("hobbies").error().message, kNotConnected);
  EXPECT_EQ(service.GetGenSettings().error().message, kNotConnected);
  EXPECT_EQ(service.SaveGenSettings(1, 2, 3, true, true).error().message, kNotConnected);

  // An import whose saves cannot happen reports it instead of claiming success.
  testing::TempDir dir;
  const auto path = (dir / "in.txt").string();
  WriteFile(path, "[취미]\n바둑\n");
  ScriptedDialogs dialogs;
  dialogs.answer = path;
  // The file is read and parsed, but saving its hobbies section fails, and that error is returned.
  auto imported = service.ImportReferenceValues(dialogs);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().message, kNotConnected);
}

}  // namespace
}  // namespace chorwell
