#pragma once
// The web monitor's page, script and style, as served (see web_monitor.h).

namespace tavrin::ctl {

const char* MonitorHtml();
const char* MonitorScript();
const char* MonitorStyle();

}  // namespace tavrin::ctl
