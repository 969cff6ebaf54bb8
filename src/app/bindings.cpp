// The bound methods of App: each registered once, by the name the pages call.
#include "app/app.h"
#include "app/binding_table.h"

namespace chorwell {

// The generation settings as the character manager reads them.
Json ToJson(const GenSettings& g) {
  // These keys are snake_case while the fields are camelCase. Encode's ToJson-constrained overload
  // uses this function to turn the GenSettings inside GetGenSettings' Result into this object.
  return Json{{"min_age", g.minAge},
              {"max_age", g.maxAge},
              {"male_ratio", g.maleRatio},
              {"use_age", g.useAge},
              {"use_gender", g.useGender}};
}

// Each BindMethod call wraps one App member in a handler that decodes a JSON array by that
// member's parameter types and encodes its return value. bindings_ must already exist, because it
// is dereferenced here. Each name is the string pages pass to Call, and a repeated name keeps only
// the last handler.
void App::registerBindings() {
  BindingTable& t = *bindings_;
  // Const members such as GetBuildDate go through the const overload of BindMethod and register
  // the same way as the others.
  BindMethod(t, "GetBuildDate", *this, &App::GetBuildDate);
  BindMethod(t, "GetAppMode", *this, &App::GetAppMode);
  BindMethod(t, "IsDatabaseConnected", *this, &App::IsDatabaseConnected);

  // Board content and accounts.
  BindMethod(t, "CreateUser", *this, &App::CreateUser);
  // A failed Result<User> becomes the call's error, and a successful one is encoded as the user
  // object.
  BindMethod(t, "Login", *this, &App::Login);
  // A void member like Logout yields JSON null.
  BindMethod(t, "Logout", *this, &App::Logout);
  // An empty optional encodes as JSON null.
  BindMethod(t, "GetCurrentUser", *this, &App::GetCurrentUser);
  BindMethod(t, "IsLoggedIn", *this, &App::IsLoggedIn);
  BindMethod(t, "ChangePassword", *this, &App::ChangePassword);
  BindMethod(t, "ChangeNickname", *this, &App::ChangeNickname);
  BindMethod(t, "GetAllUsers", *this, &App::GetAllUsers);
  // userID accepts 7 or 7.0 from the page, but isAdmin must be a JSON boolean, so 1 is rejected.
  BindMethod(t, "SetUserAdmin", *this, &App::SetUserAdmin);
  // count is an int, so a value outside int32 range fails decoding before GenerateCharacters runs.
  BindMethod(t, "GenerateCharacters", *this, &App::GenerateCharacters);
  BindMethod(t, "GetAllCharacters", *this, &App::GetAllCharacters);
  // The whole argument is decoded through AICharacterFromJson, and its error comes back wrapped as
  // argument 1.
  BindMethod(t, "UpdateCharacter", *this, &App::UpdateCharacter);
  BindMethod(t, "DeleteCharacter", *this, &App::DeleteCharacter);
  // Exactly two arguments are required, so [1] gives a count error naming GetPosts.
  BindMethod(t, "GetPosts", *this, &App::GetPosts);
  BindMethod(t, "GetPost", *this, &App::GetPost);
  BindMethod(t, "CreatePost", *this, &App::CreatePost);
  BindMethod(t, "UpdatePost", *this, &App::UpdatePost);
  BindMethod(t, "GetPinnedPosts", *this, &App::GetPinnedPosts);
  BindMethod(t, "DeletePost", *this, &App::DeletePost);
  BindMethod(t, "RecommendPost", *this, &App::RecommendPost);
  BindMethod(t, "GetComments", *this, &App::GetComments);
  // The third argument may be null but must still be present, because the array length has to
  // equal 3.
  BindMethod(t, "CreateComment", *this, &App::CreateComment);
  BindMethod(t, "DeleteComment", *this, &App::DeleteComment);
  BindMethod(t, "UpdateComment", *this, &App::UpdateComment);
  // The int64 keys become decimal strings in the JSON object, so stats for id 12 sit under "12".
  BindMethod(t, "GetAllCharacterStats", *this, &App::GetAllCharacterStats);
  // A single non-integer id fails the whole call as argument 1, and no character is changed.
  BindMethod(t, "BatchSetCharacterActive", *this, &App::BatchSetCharacterActive);
  BindMethod(t, "BatchDeleteCharacters", *this, &App::BatchDeleteCharacters);

  // Character generation reference values.
  BindMethod(t, "GetJobCategories", *this, &App::GetJobCategories);
  BindMethod(t, "GetHobbies", *this, &App::GetHobbies);
  BindMethod(t, "GetMBTITypes", *this, &App::GetMBTITypes);
  BindMethod(t, "GetCharacterRefValues", *this, &App::GetCharacterRefValues);
  BindMethod(t, "SaveCharacterRefValue", *this, &App::SaveCharacterRefValue);
  BindMethod(t, "ResetCharacterRefValue", *this, &App::ResetCharacterRefValue);
  BindMethod(t, "GetGenSettings", *this, &App::GetGenSettings);
  BindMethod(t, "SaveGenSettings", *this, &App::SaveGenSettings);
  // Pages reach the shell-dialog variants under the shorter names, because no Decode exists for
  // FileDialogs&.
  BindMethod(t, "ExportReferenceValues", *this, &App::ExportReferenceValuesWithShell);
  BindMethod(t, "ImportReferenceValues", *this, &App::ImportReferenceValuesWithShell);

  // Prompt store.
  BindMethod(t, "GetPrompt", *this, &App::GetPrompt);
  BindMethod(t, "SavePrompt", *this, &App::SavePrompt);
  BindMethod(t, "ResetPrompt", *this, &App::ResetPrompt);
  BindMethod(t, "GetMBTIDescriptions", *this, &App::GetMBTIDescriptions);
  BindMethod(t, "SaveMBTIDescription", *this, &App::SaveMBTIDescription);
  BindMethod(t, "ResetMBTIDescription", *this, &App::ResetMBTIDescription);
  BindMethod(t, "ExportPromptSettings", *this, &App::ExportPromptSettings);
  BindMethod(t, "ImportPromptSettings", *this, &App::ImportPromptSettings);

  // Service control and configuration.
  BindMethod(t, "TestLLMConnection", *this, &App::TestLLMConnection);
  // Ten arguments are taken in the declared order, and temperature accepts any JSON number.
  BindMethod(t, "SaveLLMConfig", *this, &App::SaveLLMConfig);
  BindMethod(t, "GetLLMConfig", *this, &App::GetLLMConfig);
  BindMethod(t, "SetLogPrompts", *this, &App::SetLogPrompts);
  BindMethod(t, "GetLogPrompts", *this, &App::GetLogPrompts);
  BindMethod(t, "StartAIActivity", *this, &App::StartAIActivity);
  BindMethod(t, "StopAIActivity", *this, &App::StopAIActivity);
  BindMethod(t, "IsAIActivityRunning", *this, &App::IsAIActivityRunning);
  BindMethod(t, "StartWebServer", *this, &App::StartWebServer);
  BindMethod(t, "StopWebServer", *this, &App::StopWebServer);
  BindMethod(t, "IsWebServerRunning", *this, &App::IsWebServerRunning);
  // A Json result passes through Encode unchanged.
  BindMethod(t, "GetWebServerConfig", *this, &App::GetWebServerConfig);
  BindMethod(t, "SaveWebServerConfig", *this, &App::SaveWebServerConfig);
  BindMethod(t, "SaveBBSConfig", *this, &App::SaveBBSConfig);
  BindMethod(t, "GetBBSConfig", *this, &App::GetBBSConfig);
  BindMethod(t, "GetAvatarList", *this, &App::GetAvatarList);
  BindMethod(t, "SelectFile", *this, &App::SelectFile);
  BindMethod(t, "OpenLogFile", *this, &App::OpenLogFile);
  BindMethod(t, "OpenCharacterManagerWindow", *this, &App::OpenCharacterManagerWindow);

  // Board files.
  BindMethod(t, "GetDatabaseList", *this, &App::GetDatabaseList);
  BindMethod(t, "GetCurrentDatabase", *this, &App::GetCurrentDatabase);
  BindMethod(t, "GetDatabaseInfo", *this, &App::GetDatabaseInfo);
  BindMethod(t, "ReconnectDatabase", *this, &App::ReconnectDatabase);
  BindMethod(t, "ResetDatabase", *this, &App::ResetDatabase);
  BindMethod(t, "SwitchDatabase", *this, &App::SwitchDatabase);
  BindMethod(t, "CreateNewDatabase", *this, &App::CreateNewDatabase);
  // The table is complete only after this returns, and until then Call fails any name not yet
  // added as unknown.
  BindMethod(t, "DeleteDatabase", *this, &App::DeleteDatabase);
}

}  // namespace chorwell
