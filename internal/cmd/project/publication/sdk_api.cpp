/*
 * Carries publication reads and mutations from the commands to the project SDK and returns the
 * replies as plain JSON. The factory's function builds a client when it is run and pairs the API
 * object with the client's workspace. A mutation that has settings first checks them strictly
 * against the typed patch, then the whole body is decoded into the record for its action, and the
 * session is called last. A failure in either decoding step therefore returns before a request is
 * made.
 */
#include "internal/cmd/project/publication/publication.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

namespace {

// Both branches give the same kind and message, so a caller sees one error whether or not there is
// a cause to attach.
errs::Err invalidRequest(errs::Err cause) {
  return cause ? errs::Err(errs::Wrap(errs::KindUserInput, "Invalid publication request.", std::move(cause)))
               : errs::Err(errs::New(errs::KindUserInput, "Invalid publication request."));
}

// The SDK's own bodies hold the settings as free JSON; read strictly.
struct StrictUpdate {
  sdk::PublicationUpdate rec;
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (!v.isObject()) return c.mismatch(v, "object");
    // Keys are checked before members are decoded. A body with rights_confirmed is refused here,
    // while StrictPublish accepts it.
    if (auto e = c.checkKnown(v, {"publication_consent", "settings"})) return e;
    if (auto e = decodeMember(c, v, "publication_consent", rec.PublicationConsent)) return e;
    return decodeMember(c, v, "settings", rec.Settings);
  }
};

// Publishing takes one more key than an update, the confirmation of rights. The settings again
// stay free JSON, so nulls survive into the request.
struct StrictPublish {
  sdk::PublicationPublish rec;
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (!v.isObject()) return c.mismatch(v, "object");
    if (auto e = c.checkKnown(v, {"publication_consent", "rights_confirmed", "settings"})) return e;
    if (auto e = decodeMember(c, v, "publication_consent", rec.PublicationConsent)) return e;
    if (auto e = decodeMember(c, v, "rights_confirmed", rec.RightsConfirmed)) return e;
    return decodeMember(c, v, "settings", rec.Settings);
  }
};

// The body through JSON text into the action's record, unknown keys refused.
template <class Record>
errs::Result<Record> publicationDecodeRequest(const json::Value& body) {
  auto text = json::Marshal(body);
  if (!text) return errs::Fail(invalidRequest(nullptr));
  // Strict mode is what refuses unknown keys in nested records too, such as an extra member inside
  // cover.
  auto record = json::Unmarshal<Record>(*text, json::Mode::Strict);
  if (!record) return errs::Fail(invalidRequest(record.error()));
  return std::move(*record);
}

// Shares ownership of the session, so the session lives at least as long as this object. Call
// results are written through a sink into a local value, which is returned once the call has
// reported no error.
class PublicationSDKAPI : public PublicationAPI {
 public:
  explicit PublicationSDKAPI(std::shared_ptr<service::ProjectSDK> session) : session_(std::move(session)) {}

  errs::Result<json::Value> Get(const http::Context& ctx, const std::string& project) override {
    json::Value state;
    auto err = session_->Call([&](sdk::Velmora& v) { return v.ProjectPublications.Get(ctx, project); },
                              service::Into(state));
    if (err) return errs::Fail(err);
    return state;
  }

  errs::Result<json::Value> Mutate(const http::Context& ctx, std::string_view action, const std::string& project,
                                   const json::Value& body) override {
    // The other actions carry no settings, so running this check on them would test a value that
    // their bodies do not have.
    if (action == "update" || action == "preview" || action == "publish") {
      // The settings must fit the service's record exactly; the record
      // itself is not sent (the patch goes as read, nulls included).
      const json::Value* settings = body.isObject() ? body.find("settings") : nullptr;
      // Missing settings, or a body that is not an object, are checked as a null value and not
      // skipped. A cover width of 1.5 fails at this point, before any call to the session.
      auto check = publicationDecodeRequest<sdk::api::PublicationSettingsPatch>(settings ? *settings : json::Value());
      if (!check) return errs::Fail(check.error());
    }
    // The explicit reference return type is needed: plain auto would drop the reference and return
    // a copy of the member.
    auto pubs = [](sdk::Velmora& v) -> auto& { return v.ProjectPublications; };
    // Both actions take the same body, so they share a record and differ just in the SDK method
    // called.
    if (action == "update" || action == "preview") {
      return publicationSDKRequest<StrictUpdate>(body, [&](sdk::Velmora& v, const StrictUpdate& r) {
        return action == "update" ? pubs(v).Update(ctx, project, r.rec) : pubs(v).Preview(ctx, project, r.rec);
      });
    }
    if (action == "publish") {
      return publicationSDKRequest<StrictPublish>(
          body, [&](sdk::Velmora& v, const StrictPublish& r) { return pubs(v).Publish(ctx, project, r.rec); });
    }
    // From here on the SDK's own records are used, still decoded in strict mode.
    if (action == "confirm_review") {
      return publicationSDKRequest<sdk::api::PublicationReviewConfirm>(
          body, [&](sdk::Velmora& v, const auto& r) { return pubs(v).ConfirmReview(ctx, project, r); });
    }
    if (action == "cancel_review") {
      return publicationSDKRequest<sdk::api::PublicationReviewCancel>(
          body, [&](sdk::Velmora& v, const auto& r) { return pubs(v).CancelReview(ctx, project, r); });
    }
    if (action == "unpublish") {
      return publicationSDKRequest<sdk::api::PublicationUnpublish>(
          body, [&](sdk::Velmora& v, const auto& r) { return pubs(v).Unpublish(ctx, project, r); });
    }
    // Action names are matched exactly and use underscores, so cancel-review with a hyphen would
    // end up here.
    return errs::Fail(errs::New(errs::KindUserInput, "Unsupported publication action."));
  }

 private:
  template <class Record, class CallFn>
  errs::Result<json::Value> publicationSDKRequest(const json::Value& body, CallFn call) {
    // Decoding comes before the session call so that a bad body costs no request. The record stays
    // in this frame because the callback reads it by reference.
    auto record = publicationDecodeRequest<Record>(body);
    if (!record) return errs::Fail(record.error());
    json::Value reply;
    auto err = session_->Call([&](sdk::Velmora& v) { return call(v, *record); }, service::Into(reply));
    if (err) return errs::Fail(err);
    return reply;
  }

  std::shared_ptr<service::ProjectSDK> session_;
};

}  // namespace

PublicationAPIFactory projectPublicationFactory(Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  // The context is captured by reference and must outlive the returned function, while the flags
  // are kept alive by the shared pointer. Client errors surface when the function is run, not when
  // it is made.
  return [&ctx, flags]() -> errs::Result<PublicationSession> {
    auto client = projectSDKClient(ctx, *flags);
    if (!client) return errs::Fail(client.error());
    return PublicationSession{std::make_shared<PublicationSDKAPI>(client->sdk), client->workspace};
  };
}

}  // namespace velmora::cmd
