/*
 * Creates the core participant through the factory and carries the typed participant handle's
 * calls to it. The participant's QoS and the default publisher, subscriber and topic QoS are
 * cached here in API form: getters answer from these copies, and setters convert the value, pass
 * it to the core and then update the copy. Most operations first check that the delegate is open;
 * deleting publishers and subscribers does not. close() closes the built-in subscriber and then
 * the participant, while the destructor takes the listener off, deletes the participant and frees
 * the forwarder, in that order.
 */
#include "vexa/domain/DomainParticipantDelegate.hpp"

#include <string>

#include "DomainEventForwarder.h"
#include "QosConsistency.h"
#include "dcps/domain/DomainParticipant.h"
#include "dcps/publisher/Publisher.h"
#include "dcps/service/DCPSservice.h"
#include "dcps/service/DPFactory.h"
#include "dcps/service/Refusal.h"
#include "dcps/subscriber/Subscriber.h"
#include "dcps/subscriber/SubscriberBuiltin.h"
#include "dcps/topic/Topic.h"
#include "dds/sub/Subscriber.hpp"
#include "vexa/core/ConvertQos.hpp"
#include "vexa/core/Exception.hpp"

namespace vexa {
namespace domain {

namespace {

char const PARTICIPANT_DELEGATE[] = "DomainParticipantDelegate";
// The low fifteen bits. It goes to the core along with a null listener when a topic, publisher or
// subscriber is created.
constexpr uint32_t ALL_STATUSES = 0x7FFF;

// The core's factory, or null when the service did not start.
vexa::dcps::DPFactory* coreFactory() {
    vexa::dcps::DCPSservice& service = vexa::dcps::DCPSservice::getInstance();
    return service.isReady() ? service.getFactory() : nullptr;
}

// Builds the place for an error text: ("create_topic", 329) gives "create_topic at
// DomainParticipantDelegate:329". The number is a fixed label, not the real position in the
// source.
std::string participantWhere(char const* operation, int line) {
    return std::string(operation) + " at " + PARTICIPANT_DELEGATE + ":" + std::to_string(line);
}

// "what: why at DomainParticipantDelegate:line", or without ": why" when there is none.
std::string because(char const* what, std::string const& why, int line) {
    return std::string(what) + (why.empty() ? "" : ": " + why) + " at " + PARTICIPANT_DELEGATE +
           ":" + std::to_string(line);
}

char const NO_FACTORY[] = "Unable to resolve the DomainParticipant Factory";

}  // namespace

DomainParticipantDelegate::DomainParticipantDelegate(uint32_t domain_id) {
    // A null QoS leaves the choice to the core, which is why qos_ is read back from the new
    // participant afterwards. The other constructor keeps the caller's value.
    common_init(domain_id, nullptr);
    vexa::domain::qos::convertQos(participant_->getQos(), qos_);
}

DomainParticipantDelegate::DomainParticipantDelegate(
    uint32_t domain_id, ::dds::domain::qos::DomainParticipantQos const& q,
    ::dds::domain::DomainParticipantListener* listener, ::dds::core::status::StatusMask const& mask)
    : qos_(q) {
    vexa::dds::DomainParticipantQos core;
    vexa::domain::qos::convertQos(q, core);
    // Has to come before the listener part, which needs participant_. If it throws, no forwarder
    // has been made yet, so none is left behind.
    common_init(domain_id, &core);
    if (listener != nullptr) {
        // The forwarder belongs to this delegate and the listener stays the application's. The two
        // members are set together, so listener_ is null exactly when forwarder_ is.
        forwarder_ = new DomainEventForwarder(listener);
        listener_ = listener;
        participant_->setListener(forwarder_, static_cast<uint32_t>(mask.to_ulong()));
    }
}

// Shared by both constructors. A throw in here means that the destructor will not run; both throws
// happen while there is no participant to delete.
void DomainParticipantDelegate::common_init(uint32_t domain_id,
                                            vexa::dds::DomainParticipantQos const* q) {
    vexa::dcps::DPFactory* factory = coreFactory();
    if (factory == nullptr) {
        throw ::dds::core::PreconditionNotMetError(
            because(NO_FACTORY, vexa::dcps::DCPSservice::getInstance().failure(), 62));
    }
    // Makes sure that the reason taken below belongs to this attempt and not to an earlier
    // refusal.
    vexa::dcps::refusal::clear();
    participant_ = factory->createParticipant(domain_id, q);
    if (participant_ == nullptr) {
        throw ::dds::core::NullReferenceError(
            because("Unable to create DomainParticipant", vexa::dcps::refusal::take(), 67));
    }
    setEntity(participant_);
    // From here on the cached defaults are filled from the core's. The partition is then replaced
    // in the cached copies alone, so these differ from the core's defaults until a setter passes a
    // new value down.
    vexa::dds::TopicQos topic;
    participant_->getDefaultTopicQos(topic);
    vexa::topic::qos::convertQos(topic, default_topic_qos_);
    vexa::dds::PublisherQos pub;
    participant_->getDefaultPubQos(pub);
    vexa::pub::qos::convertQos(pub, default_pub_qos_);
    vexa::dds::SubscriberQos sub;
    participant_->getDefaultSubQos(sub);
    vexa::sub::qos::convertQos(sub, default_sub_qos_);
    // The API's default partition is one empty name, where the core's is none (which matches
    // every partition): a publisher or subscriber made with default QoS meets only those of
    // the default partition.
    default_pub_qos_.policy(::dds::core::policy::Partition());
    default_sub_qos_.policy(::dds::core::policy::Partition());
}

DomainParticipantDelegate::~DomainParticipantDelegate() {
    if (participant_ != nullptr) {
        // The core has to drop its pointer to the forwarder before the delete at the end.
        if (listener_ != nullptr) {
            participant_->setListener(nullptr, 0);
        }
        // The factory is asked for again, since the service may no longer be ready, for example
        // late in the program's exit. Without a factory the participant is not deleted here.
        if (vexa::dcps::DPFactory* factory = coreFactory()) {
            factory->delete_participant(participant_);
        }
    }
    delete forwarder_;
}

void DomainParticipantDelegate::checkOpen(int line) const {
    if (closed_) {
        throw ::dds::core::AlreadyClosedError(
            "DomainParticipant is already closed at DomainParticipantDelegate:" +
            std::to_string(line));
    }
}

void DomainParticipantDelegate::listener(::dds::domain::DomainParticipantListener* l,
                                         ::dds::core::status::StatusMask const& mask) {
    checkOpen(115);
    // A null listener gives a null forwarder, which takes the current listener off. The mask is
    // passed unchanged in that case too.
    DomainEventForwarder* forwarder = l != nullptr ? new DomainEventForwarder(l) : nullptr;
    if (participant_->setListener(forwarder, static_cast<uint32_t>(mask.to_ulong())) !=
        vexa::dds::RETCODE_OK) {
        // The core keeps calling the old forwarder: it stays.
        delete forwarder;
        throw ::dds::core::PreconditionNotMetError(
            "PreconditionNotMetError : Unable to set listener at DomainParticipantDelegate:115");
    }
    // Deleted only after the core has taken the new forwarder. A plain delete is enough here,
    // without the delayed release that writer forwarders use: this forwarder's callbacks never
    // enter application code, so a listener cannot replace itself from inside one.
    delete forwarder_;
    forwarder_ = forwarder;
    listener_ = l;
}

::dds::domain::DomainParticipantListener* DomainParticipantDelegate::listener() const {
    checkOpen(128);
    return listener_;
}

::dds::domain::qos::DomainParticipantQos const& DomainParticipantDelegate::qos() const {
    checkOpen(137);
    // Returns a reference to the cached copy, so the caller sees later changes and must not use it
    // after the delegate is gone.
    return qos_;
}

void DomainParticipantDelegate::qos(::dds::domain::qos::DomainParticipantQos const& q) {
    checkOpen(147);
    vexa::dds::DomainParticipantQos core;
    vexa::domain::qos::convertQos(q, core);
    participant_->setQos(core);
    qos_ = q;
}

uint32_t DomainParticipantDelegate::domain_id() const {
    checkOpen(158);
    return participant_->getDomainId();
}

void DomainParticipantDelegate::assert_liveliness() {
    checkOpen(167);
    participant_->assert_liveliness();
}

bool DomainParticipantDelegate::contains_entity(::dds::core::InstanceHandle const& handle) {
    checkOpen(177);
    return participant_->contains_entity(handle->handle());
}

::dds::core::Time DomainParticipantDelegate::current_time() const {
    checkOpen(186);
    vexa::dds::Time_t now;
    participant_->get_current_time(now);
    return ::dds::core::Time(now.sec, now.nanosec);
}

::dds::pub::qos::PublisherQos DomainParticipantDelegate::default_publisher_qos() const {
    checkOpen(222);
    return default_pub_qos_;
}

void DomainParticipantDelegate::default_publisher_qos(::dds::pub::qos::PublisherQos const& q) {
    checkOpen(232);
    // Any access scope other than INSTANCE is refused before the core or the cached default is
    // touched.
    if (q->presentation().access_scope() !=
        ::dds::core::policy::PresentationAccessScopeKind::INSTANCE) {
        throw ::dds::core::UnsupportedError(
            "UnsupportedError : QoS PRESENTATION has unsupported value at "
            "DomainParticipantDelegate:237");
    }
    vexa::dds::PublisherQos core;
    vexa::pub::qos::convertQos(q, core);
    // The code is passed on even when it is RETCODE_OK, which must therefore return without
    // throwing. On a real failure the exception leaves default_pub_qos_ as it was, in step with
    // the core.
    vexa::core::code2exception(participant_->setDefaultPubQos(&core),
                               participantWhere("default_publisher_qos", 232));
    default_pub_qos_ = q;
}

::dds::sub::qos::SubscriberQos DomainParticipantDelegate::default_subscriber_qos() const {
    checkOpen(250);
    return default_sub_qos_;
}

void DomainParticipantDelegate::default_subscriber_qos(::dds::sub::qos::SubscriberQos const& q) {
    checkOpen(260);
    // The same limit as for publishers: only INSTANCE passes, and a refusal changes nothing.
    if (q->presentation().access_scope() !=
        ::dds::core::policy::PresentationAccessScopeKind::INSTANCE) {
        throw ::dds::core::UnsupportedError(
            "UnsupportedError : QoS PRESENTATION has unsupported value at "
            "DomainParticipantDelegate:265");
    }
    vexa::dds::SubscriberQos core;
    vexa::sub::qos::convertQos(q, core);
    // The cached default follows only after the core has accepted the value.
    vexa::core::code2exception(participant_->setDefaultSubQos(&core),
                               participantWhere("default_subscriber_qos", 260));
    default_sub_qos_ = q;
}

::dds::topic::qos::TopicQos DomainParticipantDelegate::default_topic_qos() const {
    checkOpen(278);
    return default_topic_qos_;
}

void DomainParticipantDelegate::default_topic_qos(::dds::topic::qos::TopicQos const& q) {
    checkOpen(288);
    vexa::dds::TopicQos core;
    vexa::topic::qos::convertQos(q, core);
    // Both checks run on the converted values, before the core sees them. The flag tells the first
    // one whether the depth matters: it is true for KEEP_LAST only. The second sets the depth
    // against the two sample limits.
    vexa::core::checkKeepLastDepth(core.history.kind == vexa::dds::KEEP_LAST_HISTORY_QOS,
                                   core.history.depth, PARTICIPANT_DELEGATE, 300);
    vexa::core::checkHistoryLimits(core.history.depth, core.resource_limits.max_samples,
                                   core.resource_limits.max_samples_per_instance,
                                   PARTICIPANT_DELEGATE, 300, 304);
    vexa::core::code2exception(participant_->setDefaultTopicQos(&core),
                               participantWhere("default_topic_qos", 288));
    default_topic_qos_ = q;
}

void DomainParticipantDelegate::close() {
    checkOpen(314);
    // Declared outside the block so that the lock ends before the subscriber is closed. The strong
    // pointer also keeps that subscriber alive until its close() has returned.
    std::shared_ptr<vexa::sub::SubscriberDelegate> builtin;
    {
        // builtin_subscriber makes no delegate once this is closed.
        std::lock_guard<std::mutex> lock(builtinMutex_);
        vexa::core::EntityDelegate::close();
        // builtinSubscriber_ is a weak pointer: the result is null when no built-in subscriber was
        // made or when it is already gone, and the close below is then skipped.
        builtin =
            std::dynamic_pointer_cast<vexa::sub::SubscriberDelegate>(builtinSubscriber_.lock());
    }
    // The retained built-in subscriber handle would keep this delegate alive until exit:
    // closing it through a handle also drops it from the registry.
    if (builtin != nullptr && !builtin->closed()) {
        ::dds::sub::Subscriber(builtin).close();
    }
    // Comes last, so that the built-in subscriber is closed while its participant is still open in
    // the core. The participant itself is deleted by the destructor.
    participant_->closedByApi();
}

vexa::dcps::Topic* DomainParticipantDelegate::create_topic(std::string const& topic_name,
                                                           std::string const& type_name,
                                                           ::dds::topic::qos::TopicQos const& q,
                                                           std::string* why) {
    checkOpen(329);
    if (topic_name.empty() && type_name.empty()) {
        vexa::core::code2exception(vexa::dds::RETCODE_BAD_PARAMETER,
                                   participantWhere("create_topic", 329));
    }
    vexa::dds::TopicQos core;
    vexa::topic::qos::convertQos(q, core);
    // A bad depth or limit is reported here with an exception that names the place, before a topic
    // is made.
    vexa::core::checkKeepLastDepth(core.history.kind == vexa::dds::KEEP_LAST_HISTORY_QOS,
                                   core.history.depth, PARTICIPANT_DELEGATE, 343);
    vexa::core::checkHistoryLimits(core.history.depth, core.resource_limits.max_samples,
                                   core.resource_limits.max_samples_per_instance,
                                   PARTICIPANT_DELEGATE, 343, 347);
    // A null result is returned as it is, without an exception. The caller must test it, and can
    // find the core's reason in why if it passed a string.
    return participant_->createTopic(topic_name, type_name, &core, nullptr, ALL_STATUSES, why);
}

void DomainParticipantDelegate::closeTopic(vexa::dcps::Topic* topic) {
    checkOpen(359);
    participant_->closeTopicByApi(topic);
}

vexa::dds::ReturnCode_t DomainParticipantDelegate::delete_topic(vexa::dcps::Topic* topic) {
    checkOpen(371);
    // Returns the core's code and does not throw, so the caller decides what a refusal means.
    return participant_->deleteTopic(topic);
}

std::weak_ptr<vexa::core::EntityBase> DomainParticipantDelegate::lookup_topic_description(
    std::string const& name) {
    checkOpen(385);
    // The caller gets a weak pointer and so does not keep the topic alive. It has to lock the
    // pointer and test the result, as the topic may go at any time.
    return api_obj(participant_->lookupTopicDescription(name));
}

void DomainParticipantDelegate::getInconsistentTopicStatus(
    vexa::dcps::Topic* topic, ::dds::core::status::InconsistentTopicStatus& status) {
    checkOpen(399);
    vexa::dds::InconsistentTopicStatus core;
    // A null topic and a failed query end in the same error, and the test for null has to come
    // first. The caller's status is written only after both have passed.
    if (topic == nullptr || topic->getInconsistentTopicStatus(core) != vexa::dds::RETCODE_OK) {
        throw ::dds::core::PreconditionNotMetError(
            "Topic disabled at DomainParticipantDelegate:407");
    }
    status->total_count = core.total_count;
    status->total_count_change = core.total_count_change;
}

void DomainParticipantDelegate::setTopicQoS(vexa::dcps::Topic* topic,
                                            ::dds::topic::qos::TopicQos const& q) {
    checkOpen(418);
    // Null is refused with NullReferenceError here, where getInconsistentTopicStatus() answers it
    // with PreconditionNotMetError.
    if (topic == nullptr) {
        throw ::dds::core::NullReferenceError(
            "Topic does not exist at DomainParticipantDelegate:420");
    }
    vexa::dds::TopicQos core;
    vexa::topic::qos::convertQos(q, core);
    vexa::core::checkKeepLastDepth(core.history.kind == vexa::dds::KEEP_LAST_HISTORY_QOS,
                                   core.history.depth, PARTICIPANT_DELEGATE, 424);
    vexa::core::code2exception(participant_->setTopicQos(topic, core),
                               participantWhere("setTopicQoS", 418));
}

vexa::dcps::Publisher* DomainParticipantDelegate::create_publisher(
    ::dds::pub::qos::PublisherQos const& q) {
    checkOpen(438);
    vexa::dds::PublisherQos core;
    vexa::pub::qos::convertQos(q, core);
    // Returns the core's pointer unchecked, so the caller must test for null. The publisher goes
    // back through delete_publisher().
    return participant_->createPublisher(&core, nullptr, ALL_STATUSES);
}

vexa::dds::ReturnCode_t DomainParticipantDelegate::delete_publisher(
    vexa::dcps::Publisher* publisher) {
    // Works on a closed participant too, as there is no open check. A publisher that outlives the
    // participant's close() can thus still be deleted, and a destructor can call this without
    // meeting AlreadyClosedError.
    return participant_->deletePublisher(publisher);
}

vexa::dcps::Subscriber* DomainParticipantDelegate::create_subscriber(
    ::dds::sub::qos::SubscriberQos const& q) {
    checkOpen(467);
    vexa::dds::SubscriberQos core;
    vexa::sub::qos::convertQos(q, core);
    return participant_->createSubscriber(&core, nullptr, ALL_STATUSES);
}

vexa::dds::ReturnCode_t DomainParticipantDelegate::delete_subscriber(
    vexa::dcps::Subscriber* subscriber) {
    // Like delete_publisher(), this has no open check, so that subscribers can be deleted after
    // close().
    return participant_->deleteSubscriber(subscriber);
}

vexa::dcps::SubscriberBuiltin* DomainParticipantDelegate::get_builtin_subscriber() {
    checkOpen(494);
    return participant_->getBuiltinSubscriber();
}

::dds::domain::qos::DomainParticipantQos DomainParticipantDelegate::default_participant_qos() {
    return default_participant_qos_;
}

void DomainParticipantDelegate::default_participant_qos(
    ::dds::domain::qos::DomainParticipantQos const& q) {
    // The default belongs to the factory and not to one participant, so the test here is whether
    // the service is ready and not whether a delegate is open.
    vexa::dcps::DPFactory* factory = coreFactory();
    if (factory == nullptr) {
        throw ::dds::core::PreconditionNotMetError(
            because(NO_FACTORY, vexa::dcps::DCPSservice::getInstance().failure(), 211));
    }
    vexa::dds::DomainParticipantQos core;
    vexa::domain::qos::convertQos(q, core);
    // The factory gets the value first, as it is what the core uses for a participant created
    // without a QoS; the copy is what the getter returns.
    factory->setDefaultQos(core);
    default_participant_qos_ = q;
}

::dds::domain::qos::DomainParticipantQos DomainParticipantDelegate::init_default_participant_qos() {
    ::dds::domain::qos::DomainParticipantQos q;
    // When the service did not start, the API's own default values are returned. Nothing is thrown
    // here, unlike in the setter, so the starting value can be made even without a core.
    if (vexa::dcps::DPFactory* factory = coreFactory()) {
        vexa::dds::DomainParticipantQos core;
        factory->getDefaultQos(core);
        vexa::domain::qos::convertQos(core, q);
    }
    return q;
}

}  // namespace domain
}  // namespace vexa
