#pragma once

#include <string>

// Makes libvlc find the project's RTSP plugin: puts the plugin directory that belongs to the
// program at executablePath in front of VLC_PLUGIN_PATH, keeping any value already there
// (':'-separated). The directory is <exe dir>/../lib/tavrin/vlc in the build tree or
// <exe dir>/../<libdir>/tavrin/vlc when installed, whichever exists first; when neither does,
// the variable is left alone. A bare program name (argv[0] found through PATH) stands for the
// running program. Call it before libvlc_new, while no other thread reads the
// environment.
void AddPluginDirToVlcPath(const std::string& executablePath);
