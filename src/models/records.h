// The shared records of the board: plain value types with public fields.
//
// Rows of the board file (User, Post, Comment, AICharacter), a page of posts (PostList),
// the web board's presentation and TLS settings (BBSConfig), the language-model settings
// (LLMConfig) and per-character activity counts (CharacterStats). Their JSON forms live
// in models/json.h. Values; no sharing, no locking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time.h"

namespace chorwell {

inline constexpr const char* kAuthorUser = "user";
inline constexpr const char* kAuthorAI = "ai";
// Marks a generated character that has not yet been given a nickname.
inline constexpr const char* kPendingNicknamePrefix = "활동전AI";

struct User {
  std::int64_t ID = 0;
  std::string Username;
  std::string PasswordHash;  // never serialised
  std::string Nickname;
  bool IsAdmin = false;
  TimePoint CreatedAt{};
  TimePoint UpdatedAt{};
  std::string Theme = "dark";
  std::string FontStyle = "default";
  std::string Timezone = "Asia/Seoul";
  std::int64_t PostsPerPage = 20;
};

struct Post {
  std::int64_t ID = 0;
  std::string AuthorType;
  std::int64_t AuthorID = 0;
  std::string AuthorNickname;
  std::string Title;
  std::string Content;
  std::int64_t ViewCount = 0;
  std::int64_t RecommendCount = 0;
  std::int64_t CommentCount = 0;
  bool IsPinned = false;
  TimePoint CreatedAt{};
  TimePoint UpdatedAt{};
};

struct Comment {
  std::int64_t ID = 0;
  std::int64_t PostID = 0;
  std::optional<std::int64_t> ParentID;
  std::string AuthorType;
  std::int64_t AuthorID = 0;
  std::string AuthorNickname;
  std::string Content;
  TimePoint CreatedAt{};
  std::vector<Comment> Replies;
  bool HasRecommended = false;
};

struct AICharacter {
  std::int64_t ID = 0;
  std::string Nickname;
  std::string Gender;
  std::int64_t Age = 0;
  std::string Birthdate;
  std::string Region;
  std::string AvatarImage;
  std::string Hobby;
  std::string JobCategory;
  std::string MBTI;
  std::int64_t AggressionLevel = 0;
  std::int64_t FormalityLevel = 0;
  std::int64_t RoleplayLevel = 0;
  std::int64_t AssignedModelIndex = 0;
  std::int64_t PostCount = 0;
  std::int64_t CommentCount = 0;
  std::string Backstory;
  std::string PersonaSummary;
  TimePoint PersonaUpdatedAt{};
  bool IsActive = false;
  TimePoint CreatedAt{};
};

struct PostList {
  std::vector<Post> Posts;
  std::int64_t TotalCount = 0;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t TotalPages = 0;
};

struct BBSConfig {
  std::string Title;
  std::string Footer;
  std::string Theme;
  std::string Font;
  std::int64_t PostsPerPage = 0;
  std::string Timezone;
  bool SSLEnabled = false;
  std::string SSLCertPath;
  std::string SSLKeyPath;
};

struct LLMConfig {
  std::string Host;
  std::string Port;
  std::string Model1;
  std::string Model2;
  std::string Model3;
  std::int64_t PostsPerHour = 0;
  std::int64_t CommentsPerHour = 0;
  std::int64_t MaxTokens = 0;
  double Temperature = 0;
  std::int64_t Timeout = 0;
};

struct CharacterStats {
  std::int64_t CharacterID = 0;
  std::int64_t PostCount = 0;
  std::int64_t CommentCount = 0;
};

}  // namespace chorwell
