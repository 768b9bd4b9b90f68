#pragma once
// The settings both programs share (the interfaces for broadcasts, the hosts' code page):
// each comes from its environment variable, else from the first config file that sets its
// key, else its default. Config files, in this order:
//   $TAVRIN_CONFIG (when set, the only one), else
//   ${XDG_CONFIG_HOME:-~/.config}/tavrin/tavrin.conf, then /etc/tavrin/tavrin.conf.
// A config file holds "key = value" lines; blank lines and lines starting with '#' are
// skipped; the value ends at the line's end, white space around it trimmed. A file's text is
// kept for two seconds after it is read, so a change counts within two seconds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The value of a setting, or nothing when neither the environment nor a config file sets it.
std::optional<std::string> SettingValue(const char* environmentVariable,
                                        std::string_view configKey);

// The config files read, in the order they are consulted.
std::vector<std::string> ConfigFiles();

// The value of key in one config file's text, if the file sets it.
std::optional<std::string> ConfigValue(std::string_view fileText, std::string_view key);

}  // namespace tavrin
