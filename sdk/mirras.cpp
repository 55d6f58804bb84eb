/*
 * Makes the Mirra calls of the SDK on top of the client's raw API. A single-request method first
 * has the client turn the call's options into request editors, then hands a lambda with the raw
 * call to a Do helper, which returns the decoded reply or an error. The calls that take an ID go
 * through DoByID, which runs the lambda only once the text has become a UUID. The paging method
 * sends nothing itself and calls List for each page later.
 */
#include "sdk/mirras.hpp"

#include "sdk/client.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::MirraList> MirrasResource::List(const http::Context& ctx, const api::ListMirrasParams* params,
                                                  const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::MirraList>([&] { return c->Raw.ListMirras(ctx, params, editors); });
}

errs::Result<ListReply<api::MirraList>> MirrasResource::List(const http::Context& ctx,
                                                             ItemSink<api::MirraDetail>& items,
                                                             const api::ListMirrasParams* params,
                                                             const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The lambda takes its editors as an argument instead of capturing them, so DoList decides what
  // the raw call gets; "items" names the reply field whose elements go to the sink.
  return DoList<api::MirraList>([&](const api::Editors& e) { return c->Raw.ListMirras(ctx, params, e); }, editors,
                                "items", items);
}

errs::Result<api::Mirra> MirrasResource::Create(const http::Context& ctx, const api::CreateMirraRequest& body,
                                                const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::Mirra>([&] { return c->Raw.CreateMirra(ctx, nullptr, body, editors); });
}

errs::Result<api::MirraDetail> MirrasResource::Get(const http::Context& ctx, std::string_view mirraID,
                                                   const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return DoByID<api::MirraDetail>(mirraID, [&](const api::UUID& id) { return c->Raw.GetMirra(ctx, id, editors); });
}

errs::Result<api::DeleteMirraResult> MirrasResource::Delete(const http::Context& ctx, std::string_view mirraID,
                                                            const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return DoByID<api::DeleteMirraResult>(mirraID,
                                        [&](const api::UUID& id) { return c->Raw.DeleteMirra(ctx, id, editors); });
}

AutoPager<api::MirraDetail> MirrasResource::ListAutoPaging(const http::Context& ctx,
                                                           const api::ListMirrasParams* params,
                                                           const std::vector<Option>& opts) const {
  using P = api::ListMirrasParams;
  // The pager runs this lambda after the call has returned, so opts is copied into it. The
  // resource is held only as a plain pointer and must still exist at each Next that fetches.
  return ItemsCursorPager<P, api::MirraList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return List(x, p, opts); });
}

}  // namespace velmora::sdk
