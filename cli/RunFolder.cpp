#include "cli/RunOutputs.h"

#include "cli/QuoteName.h"

void TRunOutputs::Commit(TFileStream& output, const std::string& inputPath)
{
    if (const auto standing = output.StandingAtName()) {
        if (const auto earlier = written_.find(*standing); earlier != written_.end()) {
            output.Discard();
            throw Exception("the output folder takes " + QuoteName(output.FileName()) + " for "
                            + QuoteName(earlier->second.OutputPath) + ", the cut of "
                            + QuoteName(earlier->second.InputPath) + " in this run; will not replace it");
        }
    }
    output.Commit();
    written_[output.Identity()] = {output.FileName(), inputPath};
}
