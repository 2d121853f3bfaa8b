#pragma once
// DCT weighting, transform scale tables, the inverse-DCT basis and the 2-4-8
// fixed-point constants; built once by initCodecTables().

namespace qav {

// Called once by initCodecTables(), before the VLC tables are built.
void buildTransformTables();

}  // namespace qav
