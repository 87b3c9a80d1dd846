#include "dcps/subscriber/FiledChange.h"

#include "dcps/domain/RTPSCommunicationObject.h"
#include "rtps/reader/Reader.h"

namespace vexa::dcps {

void removeFiledChanges(std::vector<FiledChange>& filed, RTPSCommunicationObject& comm) {
    for (FiledChange const& f : filed) {
        comm.deleteMsg(f.engine, f.handle, f.wasPostponed, f.seq);
        f.gate->leave();
    }
    filed.clear();
}

}  // namespace vexa::dcps
