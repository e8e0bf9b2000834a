#include "orvane/usecases/common/media_usecase.hpp"

#include "orvane/core/clock.hpp"
#include "orvane/usecases/common/args.hpp"
#include "orvane/usecases/common/timestamps.hpp"

namespace orv {

std::string MediaUseCase::_get_current_timestamp_str(const Value& stream_info, bool precision,
                                                     const Value& frame_id) const {
  uc::require_map_or_null(stream_info, "stream_info");
  uc::require_str_or_null(frame_id, "frame_id");
  return uc::current_timestamp(stream_info, precision, frame_id);
}

std::string MediaUseCase::_get_start_timestamp_str(const Value& stream_info, bool precision) {
  uc::require_map_or_null(stream_info, "stream_info");
  return uc::start_timestamp(stream_info, precision, _tracking_start_time);
}

std::string MediaUseCase::_format_timestamp_for_video(double t) { return uc::format_timestamp_for_video(t); }
std::string MediaUseCase::_format_timestamp(double t) { return uc::format_timestamp(t); }

std::string MediaUseCase::_get_tracking_start_time() const { return uc::tracking_start_text(_tracking_start_time); }
void MediaUseCase::_set_tracking_start_time() { _tracking_start_time = Value(clock::now()); }

}  // namespace orv
