#include "engine/video/video_job.h"

namespace corvanta {

JobOutcome process_video(const VideoJobSettings&, Reporter& reporter, const CancelToken&) {
    reporter.log(QStringLiteral("❌ 处理失败: 尚未实现"));
    return JobOutcome::failed(QStringLiteral("尚未实现"));
}

}  // namespace corvanta
