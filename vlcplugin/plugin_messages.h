/* The RTSP plugin's module name and the words of the errors that tell why its stream ended:
 * the plugin logs them (rtsp_access_demux.cpp), the preview reads them from libvlc's log
 * (preview/preview_notice.cpp). Plain C string literals, so that the plugin's format strings
 * are made of them. */
#pragma once

#define TAVRIN_RTSP_MODULE "tavrin_rtsp"
/* "cannot open <address>: <reason>": the host did not answer or refused the stream. */
#define TAVRIN_RTSP_CANNOT_OPEN "cannot open "
/* The reason of a "cannot open" when the host gave no answer in time. */
#define TAVRIN_RTSP_NO_ANSWER "no answer"
/* "<address> offers no H.264 or H.265 video": the host answered without a picture. */
#define TAVRIN_RTSP_NO_VIDEO " offers no H.264 or H.265 video"
