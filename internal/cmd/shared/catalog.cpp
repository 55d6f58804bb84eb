/*
 * Turns replies of the job-type endpoints into catalogue records, and a record into the Model
 * callers work with. A reply is judged by its body error and status first, then its body is parsed
 * and decoded leniently into the caller's destination. loadModelWithClient runs the whole path:
 * fetch one job type, decode it, then insist that it names a job type. A record is filled either
 * from a parsed document by decode or from a json::Reader by read; both list the same nine keys,
 * so a new field has to go into both.
 */
#include "internal/cmd/shared/catalog.hpp"

#include "internal/json/read.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

// An absent key counts as success and leaves out as it was.
template <class T>
errs::Err field(json::DecodeContext& c, json::View obj, std::string_view key, T& out) {
  json::View v = json::Find(obj, key);
  if (!v) return nullptr;
  // Kept in a named local so that the scope lasts through the Decode call; a temporary would end
  // on this line.
  auto scope = c.field(key);
  return json::Decode(c, v, out);
}

}  // namespace

// The reference points into this Model, so it must not outlive the Model.
const std::string& Model::schema() const {
  if (JSONSchema.text.empty() || JSONSchema.text == "null") return Params.text;
  return JSONSchema.text;
}

std::string JobTypeCatalogItem::normalizedJobType() const { return JobType.empty() ? LegacyJobType : JobType; }

errs::Err modelMissingJobType() { return errs::New(errs::KindAPI, "Model response is missing job_type."); }

std::string_view catalogText(json::View record, std::string_view key) {
  json::View v = json::Find(record, key);
  return v.isString() ? v.str() : std::string_view();
}

std::string_view catalogJobType(json::View record) {
  // An empty job_type falls back like a missing one, as in normalizedJobType; the two must stay in
  // step.
  std::string_view jobType = catalogText(record, "job_type");
  return jobType.empty() ? catalogText(record, "job_set_type") : jobType;
}

errs::Result<Model> JobTypeCatalogItem::model() const {
  std::string jobType = normalizedJobType();
  // Label and CostSchema are not carried over, since Model has no place for them.
  if (jobType.empty()) return errs::Fail(modelMissingJobType());
  return Model{
      .JobType = std::move(jobType),
      .DisplayName = DisplayName,
      .Type = Type,
      .Params = Params,
      .JSONSchema = JSONSchema,
      .Rules = Rules,
  };
}

errs::Err JobTypeCatalogItem::decode(json::DecodeContext& c, json::View v) {
  // A null record succeeds and changes nothing; a fresh item then fails later, in model().
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, "object");
  // The braced list is evaluated in full, left to right, before the loop starts. A bad field
  // therefore does not stop the later ones from being decoded, and the first error in list order
  // is returned.
  for (auto e : {field(c, v, "job_type", JobType), field(c, v, "job_set_type", LegacyJobType),
                 field(c, v, "display_name", DisplayName), field(c, v, "type", Type), field(c, v, "label", Label),
                 field(c, v, "params", Params), field(c, v, "json_schema", JSONSchema),
                 field(c, v, "cost_schema", CostSchema), field(c, v, "rules", Rules)}) {
    if (e) return e;
  }
  return nullptr;
}

errs::Err JobTypeCatalogItem::read(json::Reader& r, const json::FieldHook* hook) {
  static constexpr json::Field kFields[] = {
      json::FieldOf<&JobTypeCatalogItem::JobType>("job_type"),
      json::FieldOf<&JobTypeCatalogItem::LegacyJobType>("job_set_type"),
      json::FieldOf<&JobTypeCatalogItem::DisplayName>("display_name"),
      json::FieldOf<&JobTypeCatalogItem::Type>("type"),
      json::FieldOf<&JobTypeCatalogItem::Label>("label"),
      json::FieldOf<&JobTypeCatalogItem::Params>("params"),
      json::FieldOf<&JobTypeCatalogItem::JSONSchema>("json_schema"),
      json::FieldOf<&JobTypeCatalogItem::CostSchema>("cost_schema"),
      json::FieldOf<&JobTypeCatalogItem::Rules>("rules"),
  };
  static constexpr json::KeyIndex kKeys(kFields);
  return json::ReadRecord(r, this, "object", kFields, kKeys, hook);
}

errs::Err checkJobTypeResponse(const http::Response& resp) {
  // Tested before the status, so a 200 reply that broke off midway is not decoded as if it were
  // whole.
  if (resp.body_error) return errs::Wrap(errs::KindAPI, "Failed to read Velmora API response.", resp.body_error);
  if (resp.status == 401) return errs::ErrSessionExpired();
  if (resp.status >= 400) return service::MapHTTPError(resp.status, resp.body);
  return nullptr;
}

errs::Err jobTypeDecodeError(errs::Err err) {
  return errs::Wrap(errs::KindAPI, "Failed to decode Velmora API response.", std::move(err));
}

errs::Err decodeJobTypeResponse(const http::Response& resp,
                                const std::function<errs::Err(json::DecodeContext&, json::View)>& decode) {
  if (auto err = checkJobTypeResponse(resp)) return err;
  // The destination keeps what it held; a new item stays without a job type.
  if (resp.body.empty()) return nullptr;
  auto doc = json::Document::Parse(resp.body);
  // Parse and decode errors meet in err so that both get the same wrapping.
  errs::Err err = doc ? nullptr : doc.error();
  if (!err) {
    json::DecodeContext c(json::Mode::Lenient);
    err = decode(c, doc->root());
  }
  if (err) return jobTypeDecodeError(std::move(err));
  return nullptr;
}

errs::Result<JobTypeCatalogItem> getJobTypeWithClient(const http::Context& ctx, const sdk::Velmora& client,
                                                      std::string_view jobType) {
  auto resp = client.Raw.GetJobSetType(ctx, jobType);
  if (!resp) return errs::Fail(service::MapSDKError(resp.error()));
  // Has to come before decodeJobTypeResponse, which would map 404 like other statuses from 400 up
  // and lose the user-input kind.
  if (resp->status == 404) {
    return errs::Fail(errs::New(errs::KindUserInput, "No model with job_type " + text::Quote(jobType) + "."));
  }
  JobTypeCatalogItem item;
  if (auto err = decodeJobTypeResponse(*resp, item)) return errs::Fail(err);
  return item;
}

errs::Result<Model> loadModelWithClient(const http::Context& ctx, const sdk::Velmora& client,
                                        std::string_view jobType) {
  auto item = getJobTypeWithClient(ctx, client, jobType);
  if (!item) return errs::Fail(item.error());
  return item->model();
}

}  // namespace velmora::cmd
