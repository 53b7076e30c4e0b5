#include "engine/core/job.h"

namespace corvanta {

QString job_state_text(JobState state) {
    switch (state) {
        case JobState::Running:
            return QStringLiteral("运行中");
        case JobState::Stopping:
            return QStringLiteral("正在停止");
        case JobState::Stopped:
            return QStringLiteral("已停止");
        case JobState::Done:
            return QStringLiteral("已完成");
        case JobState::Failed:
            return QStringLiteral("失败");
        case JobState::Skipped:
            return QStringLiteral("已跳过");
    }
    return {};
}

bool is_final(JobState state) {
    return state == JobState::Stopped || state == JobState::Done || state == JobState::Failed ||
           state == JobState::Skipped;
}

}  // namespace corvanta
