#include "cplayer_gui_dlg.h"

namespace tavrin::console {

CplayerGUIDlg::CplayerGUIDlg(HostLogin login, QWidget* parent) : QDialog(parent) {
    DeviceCredentials credentials;
    credentials.userName = login.userName;
    credentials.password = login.password;
    credentials.hostAddress = login.hostAddress;
    state_.credentials.Set(std::move(credentials));
    state_.maintenanceMode = login.maintenanceFlag;
}

CplayerGUIDlg::~CplayerGUIDlg() = default;

void CplayerGUIDlg::StartPreview() {}
void CplayerGUIDlg::StopPreview() {}

}  // namespace tavrin::console
