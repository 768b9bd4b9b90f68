#include "console/network_dialog.h"

#include <QCloseEvent>
#include <QPushButton>

#include "console/main_window.h"
#include "protocol/host_vocabulary.h"
#include "protocol/request_forms.h"
#include "protocol/text_codec.h"
#include "ui/ansi_text.h"
#include "ui/message_box.h"

namespace tavrin::console {
namespace {

using ui::FromHost;

constexpr std::array<int, 4> kAddressFields = {IDC_NET_IP1, IDC_NET_IP2, IDC_NET_IP3, IDC_NET_IP4};
constexpr std::array<int, 4> kMaskFields = {IDC_NET_MASK1, IDC_NET_MASK2, IDC_NET_MASK3,
                                            IDC_NET_MASK4};
constexpr std::array<int, 4> kGatewayFields = {IDC_NET_GW1, IDC_NET_GW2, IDC_NET_GW3, IDC_NET_GW4};
constexpr std::array<int, 4> kDnsFields = {IDC_NET_DNS1, IDC_NET_DNS2, IDC_NET_DNS3, IDC_NET_DNS4};

// A single-value reply ends with the host's line end, which is not part of the value.
std::string_view WithoutLineEnd(std::string_view value) {
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    return value;
}

}  // namespace

ui::DialogTemplate NetworkDialogTemplate() {
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.resourceId = 133;
    t.caption = QStringLiteral("网络配置");
    t.width = 459;
    t.height = 157;
    t.pointSize = 8;
    const ControlKind num = ControlKind::NumberEdit;
    t.controls = {
        {IDC_NET_TITLE_LABEL, ControlKind::StaticText, QStringLiteral("产品型号"), 28, 22, 33, 8},
        {IDC_NET_TITLE, ControlKind::Edit, QString(), 76, 20, 29, 14},
        {IDC_NET_IP_LABEL, ControlKind::StaticText, QStringLiteral("IP地址"), 30, 48, 24, 8},
        {IDC_NET_IP1, num, QString(), 76, 43, 29, 14},
        {IDC_NET_IP2, num, QString(), 113, 43, 29, 14},
        {IDC_NET_IP3, num, QString(), 148, 43, 29, 14},
        {IDC_NET_IP4, num, QString(), 184, 43, 29, 14},
        {IDC_NET_MASK_LABEL, ControlKind::StaticText, QStringLiteral("子网掩码"), 227, 47, 33, 8},
        {IDC_NET_MASK1, num, QString(), 271, 43, 29, 14},
        {IDC_NET_MASK2, num, QString(), 307, 43, 29, 14},
        {IDC_NET_MASK3, num, QString(), 343, 43, 29, 14},
        {IDC_NET_MASK4, num, QString(), 379, 43, 29, 14},
        {IDC_NET_GW_LABEL, ControlKind::StaticText, QStringLiteral("网关"), 33, 77, 17, 8},
        {IDC_NET_GW1, num, QString(), 76, 75, 30, 14},
        {IDC_NET_GW2, num, QString(), 113, 75, 28, 14},
        {IDC_NET_GW3, num, QString(), 148, 75, 29, 14},
        {IDC_NET_GW4, num, QString(), 184, 75, 28, 14},
        {IDC_NET_DNS_LABEL, ControlKind::StaticText, QStringLiteral("DNS服务器"), 227, 76, 38, 8},
        {IDC_NET_DNS1, num, QString(), 271, 75, 29, 14},
        {IDC_NET_DNS2, num, QString(), 307, 75, 29, 14},
        {IDC_NET_DNS3, num, QString(), 343, 75, 29, 14},
        {IDC_NET_DNS4, num, QString(), 379, 75, 29, 14},
        {IDC_NET_PORT_LABEL, ControlKind::StaticText, QStringLiteral("HTTP端口"), 22, 104, 34, 8},
        {IDC_NET_PORT, num, QString(), 76, 101, 32, 14},
        {IDC_NET_STATUS, ControlKind::StaticText, QString(), 29, 123, 204, 14},
        {IDC_NET_APPLY, ControlKind::PushButton, QStringLiteral("应用"), 278, 125, 50, 14},
        {IDC_NET_EXIT, ControlKind::PushButton, QStringLiteral("退出"), 346, 124, 50, 14},
    };
    return t;
}

CNetworkConfigDlg::CNetworkConfigDlg(CplayerGUIDlg* parent) : QDialog(parent), owner_(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ui::BuildDialog(this, NetworkDialogTemplate());
    ui::OnClicked(this, IDC_NET_APPLY, &CNetworkConfigDlg::onApply);
    ui::OnClicked(this, IDC_NET_EXIT, [this] { ui::Post(this, [this] { close(); }); });
    fill();
}

CNetworkConfigDlg::~CNetworkConfigDlg() {
    // From here the worker's window calls return at once, so the join waits for its
    // requests only (bounded by their time-outs).
    link_->Close();
    if (!worker_.joinable()) return;
    worker_.join();
    // A confirmed move whose preview restart could not reach the window any more.
    if (previewRestartMissed_ && owner_ != nullptr) owner_->StartPreview();
}

void CNetworkConfigDlg::fill() {
    if (owner_ == nullptr) return;
    const DeviceCredentials credentials = owner_->state().credentials.Snapshot();
    const auto putFour = [this](const std::array<int, 4>& ids, std::string_view value) {
        const std::optional<std::array<std::string, 4>> numbers = FourNumbers(value);
        if (!numbers) return;
        for (int i = 0; i < 4; ++i)
            ui::SetControlText(this, ids[i], QString::fromStdString((*numbers)[i]));
    };
    putFour(kAddressFields, credentials.hostAddress);

    const int port = owner_->httpPort();
    std::string value;
    if (QueryParam(credentials, host::kGateway, value, port) != 0) {
        ui::ShowMessage(this, QStringLiteral("获取网络失败"));
        return;
    }
    putFour(kGatewayFields, value);
    if (QueryParam(credentials, host::kNetmask, value, port) != 0) return;
    putFour(kMaskFields, value);
    if (QueryParam(credentials, host::kDnsIp, value, port) != 0) return;
    putFour(kDnsFields, value);
    if (QueryParam(credentials, host::kHttpPort, value, port) != 0) return;
    ui::SetControlText(this, IDC_NET_PORT, FromHost(WithoutLineEnd(value)));
    if (QueryParam(credentials, host::kTitle, value, port) != 0) return;
    titleRead_ = WithoutLineEnd(value);
    titleShown_ = FromHost(titleRead_);
    ui::SetControlText(this, IDC_NET_TITLE, titleShown_);
    // What the edit holds now (it may shorten a long text) is what counts as unedited.
    titleShown_ = ui::ControlText(this, IDC_NET_TITLE);
}

void CNetworkConfigDlg::closeEvent(QCloseEvent* event) {
    // While an apply runs the window stays: its worker reports into it (see the header).
    if (applying_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CNetworkConfigDlg::reject() {
    if (applying_) return;
    QDialog::reject();
}

void CNetworkConfigDlg::accept() {
    if (applying_) return;
    QDialog::accept();
}

void CNetworkConfigDlg::onApply() {
    if (applying_) return;  // one apply at a time
    if (worker_.joinable()) worker_.join();
    applying_ = true;
    previewRestartMissed_ = false;
    ApplyInput input;
    for (std::size_t i = 0; i < kNetworkNumericFields.size(); ++i)
        input.numbers[i] = ui::ControlText(this, kNetworkNumericFields[i]);
    // Unedited: the bytes as read; edited: into the hosts' code page.
    const QString title = ui::ControlText(this, IDC_NET_TITLE);
    input.title = title == titleShown_ ? titleRead_ : ui::ToHost(title);
    CplayerGUIDlg* owner = owner_.data();
    worker_ = std::jthread([this, owner, input = std::move(input), link = link_] {
        const Outcome outcome = runApply(owner, input);
        link->Post([this, outcome] { finishApply(outcome); });
    });
}

void CNetworkConfigDlg::finishApply(Outcome outcome) {
    if (worker_.joinable()) worker_.join();
    applying_ = false;
    if (outcome == Outcome::Confirmed) close();
}

CNetworkConfigDlg::Outcome CNetworkConfigDlg::runApply(CplayerGUIDlg* owner,
                                                       const ApplyInput& input) {
    const auto fail = [this](int id, const char* message) {
        link_->RunAndWait([this, id, message] {
            ui::ShowMessage(this, QString::fromUtf8(message));
            if (QWidget* edit = ui::FindControl(this, id)) edit->setFocus();
        });
        return Outcome::Stopped;
    };

    std::array<std::string, 17> numbers;
    for (std::size_t i = 0; i < kNetworkNumericFields.size(); ++i) {
        const int id = kNetworkNumericFields[i];
        const QString& text = input.numbers[i];
        if (text.isEmpty()) return fail(id, "不为空");
        const int number = AtoiPrefix(text.toStdString());
        const bool inRange = id == IDC_NET_PORT ? number >= 0 : number >= 0 && number <= 255;
        if (!inRange) return fail(id, "超出范围");
        numbers[i] = std::to_string(number);
    }
    const std::string assignment = NetworkAssignment(numbers, EncodeTitle(input.title));

    if (owner == nullptr) return Outcome::Stopped;
    ConsoleState& state = owner->state();
    // A window gone by now drops the apply before anything is sent.
    const bool updating = link_->RunAndWait([this, owner] {
        owner->StopPreview();
        ui::SetControlText(this, IDC_NET_APPLY, QStringLiteral("更新中"));
        ui::EnableControl(this, IDC_NET_APPLY, false);
        ui::EnableControl(this, IDC_NET_EXIT, false);
    });
    if (!updating) return Outcome::Stopped;
    state.pollEnabled = 0;

    // The host may move before it answers: the result says nothing.
    SendCommand(state.credentials.Snapshot(), assignment, owner->httpPort());
    state.credentials.SetHostAddress(numbers[0] + '.' + numbers[1] + '.' + numbers[2] + '.' +
                                     numbers[3]);
    link_->RunAndWait([owner] { owner->ShowHostInTitle(); });
    std::string tail;
    const bool answered = SetParamWithReply(state.credentials.Snapshot(), host::kAlarmStatus, tail,
                                            owner->httpPort()) != -1;

    const auto usable = [this] {
        ui::SetControlText(this, IDC_NET_APPLY, QStringLiteral("应用"));
        ui::EnableControl(this, IDC_NET_APPLY, true);
        ui::EnableControl(this, IDC_NET_EXIT, true);
    };
    if (!answered) {
        // Preview stays stopped and the poller paused until a later apply is confirmed.
        link_->RunAndWait(usable);
        return Outcome::Unconfirmed;
    }
    previewRestartMissed_ = !link_->RunAndWait([owner] { owner->StartPreview(); });
    state.pollEnabled = 1;
    link_->RunAndWait([&] {
        usable();
        ui::ShowMessage(this, QStringLiteral("更新成功"));
    });
    return Outcome::Confirmed;
}

}  // namespace tavrin::console
