#pragma once

#include "app/core/json_text.h"

#include <functional>
#include <string>

namespace tramelo
{

// Reports one manual edit of the user to producer capture: a kind ("row_gain",
// "clip_reverse", ...) and its details. Fire and forget: the recorder drops
// the report unless the project may be changed and capture is on, and
// ignores the collector's failures. Areas take it as a required service; the
// editor's own recorder is AudioEditorScreenState2::recordProducerManualEdit.
using RecordProducerManualEdit = std::function<void(std::string kind, Json details)>;

} // namespace tramelo
