#pragma once
// A moment's time stamp kept after its row is gone (a row's text lives only
// until the statement steps), and how the overview shows one.

#include <cstdint>
#include <optional>
#include <string>

#include "overview/Overview.h"
#include "replay/timeline/Timeline.h"

namespace qxoverview {

class KeptStamp {
  public:
    // An empty text (SQL NULL, or no time stamp column) is no time stamp.
    void keep(const orvreplay::Timestamp& stamp);
    bool recorded() const { return isInteger || !text.empty(); }
    // As the jump labels write it: UTC HH:MM:SS.mmm for milliseconds, the
    // text otherwise (made valid UTF-8, cut to kTimeTextLimit bytes).
    OverviewTime shown() const;

  private:
    bool isInteger = false;
    std::int64_t millis = 0;
    std::string text;
};

// to - from in milliseconds, when both are milliseconds and the difference fits.
std::optional<std::int64_t> durationBetween(const OverviewTime& from, const OverviewTime& to);

}  // namespace qxoverview
