/*
 * Turns each marketing operation into one call on the client's Raw layer, wrapped by the helper
 * that fits the reply: a decoded record, a bare list, a list fed to a sink, or a call addressed by
 * an identifier. The wrapper gets a closure that makes the call, and the per-call options become
 * request editors through the client. Auto-paging methods build no request themselves: they give
 * ItemsCursorPager a closure over the plain list method, so a page fetched by a pager goes out
 * just as a direct call would.
 */
#include "sdk/brandloom.hpp"

#include "sdk/client.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

namespace {

// The caller's record (or an empty one) with the kind of setup item forced.
api::ListMarketingSetupItemsParams setupItemsParams(const api::ListMarketingSetupItemsParams* params,
                                                    std::string_view type) {
  // Works on a copy, so the caller's record stays as it was. Null becomes a default record,
  // because the type has to be sent even when the caller has no filters: null given to
  // ListSettings yields the query "type=setting".
  api::ListMarketingSetupItemsParams p = params ? *params : api::ListMarketingSetupItemsParams{};
  // Assigned after the copy so that it wins: Type "setting" with Size 2, passed to ListHooks,
  // becomes Type "hook" with Size 2. The other fields, the cursor among them, come through
  // unchanged, and paging depends on that.
  p.Type = type;
  return p;
}

}  // namespace

errs::Result<api::MarketingAvatarList> BrandloomResource::ListAvatars(const http::Context& ctx,
                                                                      const api::ListMarketingAvatarsParams* params,
                                                                      const std::vector<Option>& opts) const {
  // The closure captures by reference, which suits a call that is finished when this method
  // returns. Do not store such a closure; the pager closures, which live on, capture differently.
  return Do<api::MarketingAvatarList>([&] { return c->Raw.ListMarketingAvatars(ctx, params, c->Editors(opts)); });
}

errs::Result<ListReply<api::MarketingAvatarList>> BrandloomResource::ListAvatars(
    const http::Context& ctx, const api::ListMarketingAvatarsParams* params, ItemSink<api::MarketingAvatar>& items,
    const std::vector<Option>& opts) const {
  // The closure takes its editors as an argument instead of building them. DoList receives the
  // caller's set separately and decides what the closure is given, so calling c->Editors(opts)
  // inside would bypass it. The string "items" names the array in the reply whose elements go to
  // the sink.
  return DoList<api::MarketingAvatarList>(
      [&](const api::Editors& e) { return c->Raw.ListMarketingAvatars(ctx, params, e); }, c->Editors(opts), "items",
      items);
}

AutoPager<api::MarketingAvatar> BrandloomResource::ListAvatarsAutoPaging(const http::Context& ctx,
                                                                         const api::ListMarketingAvatarsParams* params,
                                                                         const std::vector<Option>& opts) const {
  using P = api::ListMarketingAvatarsParams;
  // The pager is returned and used after this call, so opts is captured by value; a reference
  // would dangle once the caller's temporary or the default argument is gone. The resource itself
  // is captured as a bare pointer and has to stay alive while pages are fetched. Passing opts as
  // the third argument selects the plain overload, not the one with a sink.
  return ItemsCursorPager<P, api::MarketingAvatarList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListAvatars(x, p, opts); });
}

errs::Result<std::vector<api::MarketingAvatar>> BrandloomResource::CreateAvatars(
    const http::Context& ctx, const api::MarketingAvatarBatchCreateRequest& body,
    const std::vector<Option>& opts) const {
  // The reply is a list without a surrounding record, so the template argument is the element
  // type, not a list type as in the listings.
  return DoSlice<api::MarketingAvatar>([&] { return c->Raw.CreateMarketingAvatars(ctx, body, c->Editors(opts)); });
}

errs::Result<api::MarketingProductList> BrandloomResource::ListProducts(const http::Context& ctx,
                                                                        const api::ListMarketingProductsParams* params,
                                                                        const std::vector<Option>& opts) const {
  // A null params is passed on as it is; unlike the setup items, products have no field that must
  // be forced, so no copy is needed.
  return Do<api::MarketingProductList>([&] { return c->Raw.ListMarketingProducts(ctx, params, c->Editors(opts)); });
}

errs::Result<ListReply<api::MarketingProductList>> BrandloomResource::ListProducts(
    const http::Context& ctx, const api::ListMarketingProductsParams* params, ItemSink<api::MarketingProduct>& items,
    const std::vector<Option>& opts) const {
  // Must ask for the same endpoint and params as the plain overload above, since both are offered
  // as two readings of one reply. A filter added to one belongs in the other.
  return DoList<api::MarketingProductList>(
      [&](const api::Editors& e) { return c->Raw.ListMarketingProducts(ctx, params, e); }, c->Editors(opts), "items",
      items);
}

AutoPager<api::MarketingProduct> BrandloomResource::ListProductsAutoPaging(
    const http::Context& ctx, const api::ListMarketingProductsParams* params, const std::vector<Option>& opts) const {
  using P = api::ListMarketingProductsParams;
  // With null params the first page has an empty query; if its reply holds the cursor 2.5, the
  // next call to ListProducts carries "cursor=2.5".
  return ItemsCursorPager<P, api::MarketingProductList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListProducts(x, p, opts); });
}

errs::Result<api::MarketingProduct> BrandloomResource::CreateProduct(const http::Context& ctx,
                                                                     const api::MarketingProductCreateRequest& body,
                                                                     const std::vector<Option>& opts) const {
  return Do<api::MarketingProduct>([&] { return c->Raw.CreateMarketingProduct(ctx, body, c->Editors(opts)); });
}

errs::Result<api::MarketingProduct> BrandloomResource::GetProduct(const http::Context& ctx, std::string_view productID,
                                                                  const std::vector<Option>& opts) const {
  // The text is parsed before the closure runs, so the closure only ever sees a proper api::UUID,
  // and text that does not parse ends in an error with no request made. The other calls by
  // identifier below follow the same path.
  return DoByID<api::MarketingProduct>(
      productID, [&](const api::UUID& id) { return c->Raw.GetMarketingProduct(ctx, id, c->Editors(opts)); });
}

errs::Result<api::MarketingProduct> BrandloomResource::UpdateProduct(const http::Context& ctx,
                                                                     std::string_view productID,
                                                                     const api::MarketingProductUpdateRequest& body,
                                                                     const std::vector<Option>& opts) const {
  // Only the identifier passes through the helper; the body is taken from the enclosing call by
  // reference and so must stay valid until this method returns.
  return DoByID<api::MarketingProduct>(
      productID, [&](const api::UUID& id) { return c->Raw.UpdateMarketingProduct(ctx, id, body, c->Editors(opts)); });
}

errs::Err BrandloomResource::DeleteProduct(const http::Context& ctx, std::string_view productID,
                                           const std::vector<Option>& opts) const {
  // No reply type is named here because nothing is decoded: the caller gets just an error, which
  // is null on success.
  return DoVoidByID(productID,
                    [&](const api::UUID& id) { return c->Raw.DeleteMarketingProduct(ctx, id, c->Editors(opts)); });
}

errs::Result<api::MarketingSetupItemList> BrandloomResource::ListHooks(const http::Context& ctx,
                                                                       const api::ListMarketingSetupItemsParams* params,
                                                                       const std::vector<Option>& opts) const {
  // A named local, because the closure below passes its address. It has to outlive the request,
  // and it does, as the call is complete before this frame ends.
  auto p = setupItemsParams(params, api::ListMarketingSetupItemsParamsType::Hook);
  // It is &p that goes out, not params: the caller's pointer would send whatever type it holds, or
  // none at all when null.
  return Do<api::MarketingSetupItemList>([&] { return c->Raw.ListMarketingSetupItems(ctx, &p, c->Editors(opts)); });
}

errs::Result<ListReply<api::MarketingSetupItemList>> BrandloomResource::ListHooks(
    const http::Context& ctx, const api::ListMarketingSetupItemsParams* params,
    ItemSink<api::MarketingSetupItem>& items, const std::vector<Option>& opts) const {
  // The type is forced again here because this overload reaches the raw listing directly and does
  // not go through the plain ListHooks. Any further method that calls ListMarketingSetupItems
  // needs its own copy too.
  auto p = setupItemsParams(params, api::ListMarketingSetupItemsParamsType::Hook);
  return DoList<api::MarketingSetupItemList>(
      [&](const api::Editors& e) { return c->Raw.ListMarketingSetupItems(ctx, &p, e); }, c->Editors(opts), "items",
      items);
}

AutoPager<api::MarketingSetupItem> BrandloomResource::ListHooksAutoPaging(
    const http::Context& ctx, const api::ListMarketingSetupItemsParams* params, const std::vector<Option>& opts) const {
  using P = api::ListMarketingSetupItemsParams;
  // Nothing is forced here, since each page passes through ListHooks, which does it. A caller's
  // Type "setting" with Size 2 and a first cursor of 7 gives "type=hook&size=2" and then
  // "type=hook&size=2&cursor=7".
  return ItemsCursorPager<P, api::MarketingSetupItemList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListHooks(x, p, opts); });
}

errs::Result<api::MarketingSetupItemList> BrandloomResource::ListSettings(
    const http::Context& ctx, const api::ListMarketingSetupItemsParams* params, const std::vector<Option>& opts) const {
  // This constant is all that separates settings from hooks. Both use one endpoint and one reply
  // type, so a mixed-up constant would still compile and decode, and simply list the wrong kind.
  auto p = setupItemsParams(params, api::ListMarketingSetupItemsParamsType::Setting);
  return Do<api::MarketingSetupItemList>([&] { return c->Raw.ListMarketingSetupItems(ctx, &p, c->Editors(opts)); });
}

errs::Result<ListReply<api::MarketingSetupItemList>> BrandloomResource::ListSettings(
    const http::Context& ctx, const api::ListMarketingSetupItemsParams* params,
    ItemSink<api::MarketingSetupItem>& items, const std::vector<Option>& opts) const {
  // As with hooks, the sink form makes its own typed copy; the closure then borrows it for the
  // length of the DoList call.
  auto p = setupItemsParams(params, api::ListMarketingSetupItemsParamsType::Setting);
  return DoList<api::MarketingSetupItemList>(
      [&](const api::Editors& e) { return c->Raw.ListMarketingSetupItems(ctx, &p, e); }, c->Editors(opts), "items",
      items);
}

AutoPager<api::MarketingSetupItem> BrandloomResource::ListSettingsAutoPaging(
    const http::Context& ctx, const api::ListMarketingSetupItemsParams* params, const std::vector<Option>& opts) const {
  using P = api::ListMarketingSetupItemsParams;
  // The two parts of a later query come from different places: the pager supplies the cursor and
  // ListSettings the type. Null params and a first cursor of 7 therefore give "type=setting" and
  // then "type=setting&cursor=7".
  return ItemsCursorPager<P, api::MarketingSetupItemList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListSettings(x, p, opts); });
}

errs::Result<api::MarketingImageStyleList> BrandloomResource::ListImageStyles(const http::Context& ctx,
                                                                              const std::vector<Option>& opts) const {
  // This listing takes no params, so there is no cursor to send and nothing for a pager to
  // advance.
  return Do<api::MarketingImageStyleList>([&] { return c->Raw.ListMarketingImageStyles(ctx, c->Editors(opts)); });
}

errs::Result<ListReply<api::MarketingImageStyleList>> BrandloomResource::ListImageStyles(
    const http::Context& ctx, ItemSink<api::MarketingImageStyle>& items, const std::vector<Option>& opts) const {
  // With no filters to pass, the closure forwards only the context and the editors it is handed.
  return DoList<api::MarketingImageStyleList>(
      [&](const api::Editors& e) { return c->Raw.ListMarketingImageStyles(ctx, e); }, c->Editors(opts), "items", items);
}

errs::Result<api::MarketingAdReferenceList> BrandloomResource::ListAdReferences(
    const http::Context& ctx, const api::ListMarketingAdReferencesParams* params,
    const std::vector<Option>& opts) const {
  // Returns a single page; the cursor in the reply is left for the caller, or for the pager below,
  // to send back.
  return Do<api::MarketingAdReferenceList>(
      [&] { return c->Raw.ListMarketingAdReferences(ctx, params, c->Editors(opts)); });
}

errs::Result<ListReply<api::MarketingAdReferenceList>> BrandloomResource::ListAdReferences(
    const http::Context& ctx, const api::ListMarketingAdReferencesParams* params,
    ItemSink<api::MarketingAdReference>& items, const std::vector<Option>& opts) const {
  // The type named here is that of the whole reply, while the sink is typed by the element; the
  // two have to belong together.
  return DoList<api::MarketingAdReferenceList>(
      [&](const api::Editors& e) { return c->Raw.ListMarketingAdReferences(ctx, params, e); }, c->Editors(opts),
      "items", items);
}

AutoPager<api::MarketingAdReference> BrandloomResource::ListAdReferencesAutoPaging(
    const http::Context& ctx, const api::ListMarketingAdReferencesParams* params,
    const std::vector<Option>& opts) const {
  using P = api::ListMarketingAdReferencesParams;
  // A first reply with the cursor 12.25 leads to a second request with "cursor=12.25". P names the
  // params type once, so that the pager and the closure's pointer argument cannot drift apart.
  return ItemsCursorPager<P, api::MarketingAdReferenceList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListAdReferences(x, p, opts); });
}

errs::Result<api::MarketingAdReference> BrandloomResource::CreateAdReference(
    const http::Context& ctx, const api::MarketingAdReferenceCreateRequest& body,
    const std::vector<Option>& opts) const {
  return Do<api::MarketingAdReference>([&] { return c->Raw.CreateMarketingAdReference(ctx, body, c->Editors(opts)); });
}

errs::Result<api::MarketingAdReference> BrandloomResource::GetAdReference(const http::Context& ctx,
                                                                          std::string_view adReferenceID,
                                                                          const std::vector<Option>& opts) const {
  return DoByID<api::MarketingAdReference>(
      adReferenceID, [&](const api::UUID& id) { return c->Raw.GetMarketingAdReference(ctx, id, c->Editors(opts)); });
}

errs::Result<api::MarketingAdReference> BrandloomResource::UpdateAdReference(
    const http::Context& ctx, std::string_view adReferenceID, const api::MarketingAdReferenceUpdateRequest& body,
    const std::vector<Option>& opts) const {
  // Options are turned into editors inside the closure, so this work is done only once the
  // identifier has parsed.
  return DoByID<api::MarketingAdReference>(adReferenceID, [&](const api::UUID& id) {
    return c->Raw.UpdateMarketingAdReference(ctx, id, body, c->Editors(opts));
  });
}

errs::Err BrandloomResource::DeleteAdReference(const http::Context& ctx, std::string_view adReferenceID,
                                               const std::vector<Option>& opts) const {
  // The identifier is parsed here as well, so malformed text comes back as an error and no delete
  // is sent.
  return DoVoidByID(adReferenceID,
                    [&](const api::UUID& id) { return c->Raw.DeleteMarketingAdReference(ctx, id, c->Editors(opts)); });
}

errs::Result<api::MarketingBrandKitList> BrandloomResource::ListBrandKits(
    const http::Context& ctx, const api::ListMarketingBrandKitsParams* params, const std::vector<Option>& opts) const {
  return Do<api::MarketingBrandKitList>([&] { return c->Raw.ListMarketingBrandKits(ctx, params, c->Editors(opts)); });
}

errs::Result<ListReply<api::MarketingBrandKitList>> BrandloomResource::ListBrandKits(
    const http::Context& ctx, const api::ListMarketingBrandKitsParams* params, ItemSink<api::MarketingBrandKit>& items,
    const std::vector<Option>& opts) const {
  // The reply's elements are delivered through items, so the returned ListReply is not the place
  // to look for a sink's items.
  return DoList<api::MarketingBrandKitList>(
      [&](const api::Editors& e) { return c->Raw.ListMarketingBrandKits(ctx, params, e); }, c->Editors(opts), "items",
      items);
}

AutoPager<api::MarketingBrandKit> BrandloomResource::ListBrandKitsAutoPaging(
    const http::Context& ctx, const api::ListMarketingBrandKitsParams* params, const std::vector<Option>& opts) const {
  using P = api::ListMarketingBrandKitsParams;
  // The caller's filters are repeated on each page, not just the first: Size 2 and a first cursor
  // of 42 give "size=2" and then "size=2&cursor=42".
  return ItemsCursorPager<P, api::MarketingBrandKitList>(
      ctx, params, [this, opts](const http::Context& x, const P* p) { return ListBrandKits(x, p, opts); });
}

errs::Result<api::MarketingBrandKit> BrandloomResource::CreateBrandKit(const http::Context& ctx,
                                                                       const api::MarketingBrandKitCreateRequest& body,
                                                                       const std::vector<Option>& opts) const {
  return Do<api::MarketingBrandKit>([&] { return c->Raw.CreateMarketingBrandKit(ctx, body, c->Editors(opts)); });
}

errs::Result<api::MarketingBrandKit> BrandloomResource::GetBrandKit(const http::Context& ctx,
                                                                    std::string_view brandKitID,
                                                                    const std::vector<Option>& opts) const {
  return DoByID<api::MarketingBrandKit>(
      brandKitID, [&](const api::UUID& id) { return c->Raw.GetMarketingBrandKit(ctx, id, c->Editors(opts)); });
}

errs::Result<api::MarketingBrandKit> BrandloomResource::UpdateBrandKit(const http::Context& ctx,
                                                                       std::string_view brandKitID,
                                                                       const api::MarketingBrandKitData& body,
                                                                       const std::vector<Option>& opts) const {
  // The body is the brand kit data record itself, where products and ad references have update
  // request types of their own.
  return DoByID<api::MarketingBrandKit>(
      brandKitID, [&](const api::UUID& id) { return c->Raw.UpdateMarketingBrandKit(ctx, id, body, c->Editors(opts)); });
}

errs::Err BrandloomResource::DeleteBrandKit(const http::Context& ctx, std::string_view brandKitID,
                                            const std::vector<Option>& opts) const {
  // The id reference belongs to the helper and is used only while the closure runs, so it should
  // not be kept.
  return DoVoidByID(brandKitID,
                    [&](const api::UUID& id) { return c->Raw.DeleteMarketingBrandKit(ctx, id, c->Editors(opts)); });
}

}  // namespace velmora::sdk
