// The bound methods of App: each registered once, by the name the pages call.
#include "app/app.h"
#include "app/binding_table.h"

namespace chorwell {

void App::registerBindings() {
  BindingTable& t = *bindings_;
  BindMethod(t, "GetBuildDate", *this, &App::GetBuildDate);
  BindMethod(t, "GetAppMode", *this, &App::GetAppMode);
  BindMethod(t, "IsDatabaseConnected", *this, &App::IsDatabaseConnected);
}

}  // namespace chorwell
