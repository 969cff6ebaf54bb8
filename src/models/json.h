// JSON forms of the shared records, as the manager page sees them.
//
// Member names and order are fixed (ordered JSON); times are RFC 3339; a User never
// carries its password hash; a Comment without replies has no "replies" member and a
// top-level comment has "parent_id": null. AICharacter is also
// read back (the page sends edited characters). Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "models/records.h"

namespace chorwell {

using Json = nlohmann::ordered_json;

Json ToJson(const User& user);
Json ToJson(const Post& post);
Json ToJson(const Comment& comment);
Json ToJson(const AICharacter& character);
Json ToJson(const PostList& list);
Json ToJson(const BBSConfig& config);
Json ToJson(const LLMConfig& config);
Json ToJson(const CharacterStats& stats);

// Missing members keep their zero value; a member of the wrong type is an error.
Result<AICharacter> AICharacterFromJson(const Json& j);

}  // namespace chorwell
