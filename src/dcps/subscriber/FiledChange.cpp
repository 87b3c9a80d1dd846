#include "dcps/subscriber/FiledChange.h"

#include "dcps/domain/RTPSCommunicationObject.h"
#include "rtps/reader/Reader.h"

namespace vexa::dcps {

void removeFiledChanges(std::vector<FiledChange>& filed, RTPSCommunicationObject& comm) {
    std::shared_ptr<EndpointGate<RTPS::Reader>> run;
    for (FiledChange& f : filed) {
        if (f.gate != nullptr) {
            if (run != nullptr) {
                run->leave();
            }
            run = std::move(f.gate);
        }
        comm.deleteMsg(f.engine, f.handle, f.wasPostponed, f.seq);
    }
    if (run != nullptr) {
        run->leave();
    }
    filed.clear();
}

}  // namespace vexa::dcps
