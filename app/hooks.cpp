#include "hooks.hpp"

#include "AnalysisDriver.hpp"
#include "state.hpp"

namespace corvane::app {

void InitAnalysisParameters() {
    auto& s = State();
    EyeTraceSlot* nonTrans = nullptr;
    EyeTraceSlot* trans = nullptr;
    init_Velk_Gen_Comp(s.gsVelkGenCompParams, s.gsVelkCompData, &nonTrans, &trans);
}

void ShowAnalysisDisplays() {}
void ShowAnalysisView(int) {}

}  // namespace corvane::app
