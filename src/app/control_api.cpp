// The desktop API for service control and configuration: board presentation settings,
// the avatar list, file selection, the log file and the character manager window.
#include "app/app.h"
#include "app/config_loaders.h"
#include "core/logger.h"
#include "services/avatar_catalogue.h"

namespace chorwell {

BBSConfig App::GetBBSConfig() {
  BBSConfig config = DefaultStartupBBSConfig();
  config.PostsPerPage = 20;
  if (!db_.IsConnected()) return config;
  auto rows = WithConnection(db_, [](Connection& c) {
    return ReadSettings(c, {"bbs_title", "bbs_footer", "bbs_theme", "bbs_font", "bbs_posts_per_page", "bbs_timezone"});
  });
  if (!rows) return config;
  return ApplyBBSSettings(config, *rows, true);
}

std::vector<std::string> App::GetAvatarList(const std::string& gender) {
  auto names = GetAvatarImages(gender);
  if (!names) {
    Log("아바타 목록 로드 실패: {}", names.error().message);
    return {};
  }
  return *names;
}

Result<std::string> App::SelectFile(const std::string& title, const std::string& filterName) {
  if (!dialogs_) return Fail("파일 대화 상자를 사용할 수 없습니다");
  // One filter listing every file, whatever its display name says.
  return dialogs_->OpenFile(title, {{filterName, "*.*"}});
}

void App::OpenLogFile() {
  if (platform_) platform_->OpenFileWithDesktop("debug_log.txt");
}

Status App::OpenCharacterManagerWindow() {
  if (!platform_) return Fail("캐릭터 관리자 창을 열 수 없습니다");
  return platform_->StartCharacterManager();
}

}  // namespace chorwell
