#include "network_config_dlg.h"

#include "cplayer_gui_dlg.h"

namespace tavrin::console {

CNetworkConfigDlg::CNetworkConfigDlg(CplayerGUIDlg* parent) : QDialog(parent) {}

CNetworkConfigDlg::~CNetworkConfigDlg() = default;

}  // namespace tavrin::console
