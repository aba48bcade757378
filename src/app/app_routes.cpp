/*
 * Ties each route name to a function that creates its screen. The table holds these functions and
 * not widgets, so looking up a route costs nothing and a screen exists only once its entry is
 * called.
 */
#include "app_routes.h"

#include "screens/control_gears/control_gear_setting_test_screen.h"
#include "screens/dali_cmd_screen.h"
#include "screens/dali_gw_screen.h"
#include "screens/device_list_screen.h"
#include "screens/dmx_patch_screen.h"
#include "screens/export_import_screen.h"
#include "screens/group_matrix_screen.h"
#include "screens/scene_config_screen.h"
#include "screens/scene_simple_screen.h"
#include "screens/search_gw_screen.h"
#include "screens/zel_cmd_screen.h"
#include "screens/zel_patch_screen.h"

namespace {
// Gives every screen class a function of the same type, which lets one table hold them all. Screen
// needs a constructor callable without arguments. The widget has no parent yet, so the caller must
// take ownership.
template <typename Screen>
QWidget *build() {
    return new Screen;
}
} // namespace

const KestNavigator::RouteTable &appRoutes() {
    // A new argument-free screen needs its include and one row here. The gear setting row uses the
    // shared constant, so the menu and the table cannot drift apart.
    static const KestNavigator::RouteTable routes = {
        {QStringLiteral("/searchGwScreen"), build<SearchGwScreen>},
        {QStringLiteral("/daliGwScreen"), build<DaliGwScreen>},
        {QStringLiteral("/daliCmdScreen"), build<DaliCmdScreen>},
        {kControlGearSettingScreenRoute, build<ControlGearSettingTestScreen>},
        {QStringLiteral("/deviceListScreen"), build<DeviceListScreen>},
        {QStringLiteral("/groupMatrixScreen"), build<GroupMatrixScreen>},
        {QStringLiteral("/dmxPatchScreen"), build<DmxPatchScreen>},
        {QStringLiteral("/zelPatchScreen"), build<ZelPatchScreen>},
        {QStringLiteral("/zelCmdScreen"), build<ZelCmdScreen>},
        {QStringLiteral("/exportImportScreen"), build<ExportImportScreen>},
        {QStringLiteral("/sceneSimpleScreen"), build<SceneSimpleScreen>},
        {QStringLiteral("/sceneConfigScreen"), build<SceneConfigScreen>},
    };
    return routes;
}
