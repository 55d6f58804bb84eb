/*
 * Sends the reference-element requests and offers the list in three forms: decoded whole,
 * delivered item by item to a sink, or paged automatically. The pager is built on the whole-list
 * form and calls it again for its pages. Methods that take an element id go through DoByID, which
 * parses it before the operation runs.
 */
#include "sdk/references.hpp"

#include "sdk/client.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::ReferenceElementList> ReferencesResource::List(const http::Context& ctx,
                                                                 const api::ListReferenceElementsParams* params,
                                                                 const std::vector<Option>& opts) const {
  // The editors are built before the request path starts and stay in this frame, so the closure
  // can refer to them while Do runs it.
  auto editors = c->Editors(opts);
  return Do<api::ReferenceElementList>([&] { return c->Raw.ListReferenceElements(ctx, params, editors); });
}

errs::Result<ListReply<api::ReferenceElementList>> ReferencesResource::List(
    const http::Context& ctx, ItemSink<api::ReferenceElement>& items, const api::ListReferenceElementsParams* params,
    const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // DoList receives the editors separately and hands the closure the set to use, so the closure
  // must pass on e and not the outer editors. "items" is the reply key whose array feeds the sink.
  return DoList<api::ReferenceElementList>(
      [&](const api::Editors& e) { return c->Raw.ListReferenceElements(ctx, params, e); }, editors, "items", items);
}

errs::Result<api::ReferenceElement> ReferencesResource::Create(const http::Context& ctx,
                                                               const api::CreateReferenceElementRequest& body,
                                                               const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::ReferenceElement>([&] { return c->Raw.CreateReferenceElement(ctx, nullptr, body, editors); });
}

errs::Result<api::ReferenceElementDetail> ReferencesResource::Get(const http::Context& ctx, std::string_view elementID,
                                                                  const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return DoByID<api::ReferenceElementDetail>(
      elementID, [&](const api::UUID& id) { return c->Raw.GetReferenceElement(ctx, id, editors); });
}

errs::Result<api::ReferenceElement> ReferencesResource::Update(const http::Context& ctx, std::string_view elementID,
                                                               const api::UpdateReferenceElementRequest& body,
                                                               const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return DoByID<api::ReferenceElement>(
      elementID, [&](const api::UUID& id) { return c->Raw.UpdateReferenceElement(ctx, id, body, editors); });
}

AutoPager<api::ReferenceElement> ReferencesResource::ListAutoPaging(const http::Context& ctx,
                                                                    const api::ListReferenceElementsParams* params,
                                                                    const std::vector<Option>& opts) const {
  using P = api::ListReferenceElementsParams;
  // The lambda outlives this call, so opts is captured by copy: a reference could point at the
  // default argument, which is gone once the caller's statement ends. The type of p selects the
  // List overload without a sink, and the same options apply to each page it fetches.
  return ItemsCursorPager<P, api::ReferenceElementList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return List(x, p, opts); });
}

}  // namespace velmora::sdk
