// The requests built from the hosts' vocabulary, as a host reads them on the wire.

#include "protocol/host_vocabulary.h"

#include <gtest/gtest.h>

namespace tavrin::host {
namespace {

TEST(HostVocabulary, RequestsAsTheHostReadsThem) {
    const struct {
        std::string built;
        const char* wire;
    } cases[] = {
        {LayoutRequest(Layout::kSingle, 2), "display_mode=0&channel_id=2"},
        {LayoutRequest(Layout::kInside1), "display_mode=1&channel_id=0"},
        {LayoutRequest(Layout::kQuad), "display_mode=2&channel_id=0"},
        {LayoutRequest(Layout::kDual), "display_mode=3&channel_id=0"},
        {LayoutRequest(Layout::kOutside2), "display_mode=4&channel_id=0"},
        {LayoutRequest(Layout::kOutside1), "display_mode=5&channel_id=0"},
        {LayoutRequest(Layout::kOutside3), "display_mode=6&channel_id=0"},
        {RecordRequest(true), "start_rc=1"},
        {RecordRequest(false), "start_rc=0"},
        {MountRequest(true), "usbunmount=8"},
        {MountRequest(false), "hddunmount=8"},
        {FormatRequest(true), "usbformat=1"},
        {FormatRequest(false), "hddformat=1"},
        {std::string(StorageStatusName(true)), "usbinsert"},
        {std::string(StorageStatusName(false)), "hddinsert"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.wire);
}

}  // namespace
}  // namespace tavrin::host
