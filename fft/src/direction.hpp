// Direction of a transform: forward uses exp(-2 pi i jk/n), inverse
// exp(+2 pi i jk/n). Every engine and kernel table takes it by this name.
#pragma once

namespace qmx {
enum class Direction { forward, inverse };
}  // namespace qmx
