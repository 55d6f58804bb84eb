/*
 * Declares a thin handle that stores nothing but a pointer to the client, so each call depends
 * only on its arguments and that client. Most listings come in three forms: one that returns a
 * whole page, one that feeds a page's items to a sink, and one that returns a pager. The pager
 * form calls the page form repeatedly, passing each reply's cursor into the next request. Failures
 * come back as values, in a Result or an Err, and a pager keeps its own error to be read after the
 * walk.
 */
#pragma once
// Brandloom, the marketing product: avatars, products, hooks and settings
// (two kinds of one setup item), image styles, ad references and brand kits.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_brandloom.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/listing.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

// A forward declaration is enough, because this header only stores and passes the pointer; the
// source file includes the full client before using it.
class Velmora;

// A null params pointer sends no query parameters of its own; identifiers
// must be UUIDs, otherwise nothing is sent. The AutoPaging twins walk every
// page through the list method; the client must outlive them.
class BrandloomResource {
 public:
  // The pointer is borrowed and must not be null: the methods use it without a check, and nothing
  // here deletes it.
  explicit BrandloomResource(Velmora* client) : c(client) {}

  // Fetches one page. To go on by hand, put the reply's cursor as text into params.Cursor and call
  // again; a null cursor marks the last page.
  errs::Result<api::MarketingAvatarList> ListAvatars(const http::Context& ctx,
                                                     const api::ListMarketingAvatarsParams* params,
                                                     const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MarketingAvatarList>> ListAvatars(const http::Context& ctx,
                                                                const api::ListMarketingAvatarsParams* params,
                                                                ItemSink<api::MarketingAvatar>& items,
                                                                const std::vector<Option>& opts = {}) const;
  // Use it as a loop: while Next() returns true, read Current(); afterwards check Err(), since a
  // failed request also ends the loop. The caller's params are not changed by the walk, so their
  // Cursor stays unset if it was unset.
  AutoPager<api::MarketingAvatar> ListAvatarsAutoPaging(const http::Context& ctx,
                                                        const api::ListMarketingAvatarsParams* params,
                                                        const std::vector<Option>& opts = {}) const;
  // The reply is a list; an empty body gives an empty list.
  errs::Result<std::vector<api::MarketingAvatar>> CreateAvatars(const http::Context& ctx,
                                                                const api::MarketingAvatarBatchCreateRequest& body,
                                                                const std::vector<Option>& opts = {}) const;

  // Here options are the third argument; in the overload below the sink takes that place and
  // options move to fourth. The argument's type decides which form is called.
  errs::Result<api::MarketingProductList> ListProducts(const http::Context& ctx,
                                                       const api::ListMarketingProductsParams* params,
                                                       const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MarketingProductList>> ListProducts(const http::Context& ctx,
                                                                  const api::ListMarketingProductsParams* params,
                                                                  ItemSink<api::MarketingProduct>& items,
                                                                  const std::vector<Option>& opts = {}) const;
  // The options given here are copied into the pager and used for each page, so the vector passed
  // in may be a temporary. The resource object may not: the pager calls back into it.
  AutoPager<api::MarketingProduct> ListProductsAutoPaging(const http::Context& ctx,
                                                          const api::ListMarketingProductsParams* params,
                                                          const std::vector<Option>& opts = {}) const;
  // The body is a required reference, unlike the params of the listings, which may be null.
  errs::Result<api::MarketingProduct> CreateProduct(const http::Context& ctx,
                                                    const api::MarketingProductCreateRequest& body,
                                                    const std::vector<Option>& opts = {}) const;
  // The identifier is text for the caller's convenience and is parsed before the request, so
  // malformed text shows up as an error in the result and not as a reply from the server.
  errs::Result<api::MarketingProduct> GetProduct(const http::Context& ctx, std::string_view productID,
                                                 const std::vector<Option>& opts = {}) const;
  // Two things are checked at different points: the identifier before the request, and the reply
  // when it is decoded into the product that is returned.
  errs::Result<api::MarketingProduct> UpdateProduct(const http::Context& ctx, std::string_view productID,
                                                    const api::MarketingProductUpdateRequest& body,
                                                    const std::vector<Option>& opts = {}) const;
  // Any 2xx reply is success; its body is not decoded.
  errs::Err DeleteProduct(const http::Context& ctx, std::string_view productID,
                          const std::vector<Option>& opts = {}) const;

  // Hooks and settings share one listing: these send a copy of params with
  // "type" set to "hook" or "setting", whatever the caller's record holds.
  errs::Result<api::MarketingSetupItemList> ListHooks(const http::Context& ctx,
                                                      const api::ListMarketingSetupItemsParams* params,
                                                      const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MarketingSetupItemList>> ListHooks(const http::Context& ctx,
                                                                 const api::ListMarketingSetupItemsParams* params,
                                                                 ItemSink<api::MarketingSetupItem>& items,
                                                                 const std::vector<Option>& opts = {}) const;
  // The type is set anew for each page, so a record prepared for settings can be passed here and
  // still lists hooks on all of them. The caller's own Type keeps its value.
  AutoPager<api::MarketingSetupItem> ListHooksAutoPaging(const http::Context& ctx,
                                                         const api::ListMarketingSetupItemsParams* params,
                                                         const std::vector<Option>& opts = {}) const;
  // Null params still send "type=setting"; this is the one parameter that does not depend on the
  // caller.
  errs::Result<api::MarketingSetupItemList> ListSettings(const http::Context& ctx,
                                                         const api::ListMarketingSetupItemsParams* params,
                                                         const std::vector<Option>& opts = {}) const;
  // Items arrive through the sink, with the type forced just as in the form above.
  errs::Result<ListReply<api::MarketingSetupItemList>> ListSettings(const http::Context& ctx,
                                                                    const api::ListMarketingSetupItemsParams* params,
                                                                    ItemSink<api::MarketingSetupItem>& items,
                                                                    const std::vector<Option>& opts = {}) const;
  // The type and the caller's filters go out with each page, and the cursor joins them from the
  // second page on: "type=setting", then "type=setting&cursor=7" after a reply whose cursor is 7.
  AutoPager<api::MarketingSetupItem> ListSettingsAutoPaging(const http::Context& ctx,
                                                            const api::ListMarketingSetupItemsParams* params,
                                                            const std::vector<Option>& opts = {}) const;

  // Neither params nor a pager are offered: one request gives the whole result that this class can
  // ask for.
  errs::Result<api::MarketingImageStyleList> ListImageStyles(const http::Context& ctx,
                                                             const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MarketingImageStyleList>> ListImageStyles(const http::Context& ctx,
                                                                        ItemSink<api::MarketingImageStyle>& items,
                                                                        const std::vector<Option>& opts = {}) const;

  // A null params is allowed and gives an empty query; filters, when given, are sent as they
  // stand.
  errs::Result<api::MarketingAdReferenceList> ListAdReferences(const http::Context& ctx,
                                                               const api::ListMarketingAdReferencesParams* params,
                                                               const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MarketingAdReferenceList>> ListAdReferences(
      const http::Context& ctx, const api::ListMarketingAdReferencesParams* params,
      ItemSink<api::MarketingAdReference>& items, const std::vector<Option>& opts = {}) const;
  // The reply's number cursor goes on as its shortest text.
  AutoPager<api::MarketingAdReference> ListAdReferencesAutoPaging(const http::Context& ctx,
                                                                  const api::ListMarketingAdReferencesParams* params,
                                                                  const std::vector<Option>& opts = {}) const;
  // Returns the single created record, whereas CreateAvatars takes a batch and returns a vector.
  errs::Result<api::MarketingAdReference> CreateAdReference(const http::Context& ctx,
                                                            const api::MarketingAdReferenceCreateRequest& body,
                                                            const std::vector<Option>& opts = {}) const;
  // Takes the identifier as text, so an api::UUID from a listed item has to be turned into a
  // string first, for instance with String().
  errs::Result<api::MarketingAdReference> GetAdReference(const http::Context& ctx, std::string_view adReferenceID,
                                                         const std::vector<Option>& opts = {}) const;
  // The result holds the ad reference decoded from the reply; the body passed in is const and is
  // not updated to match.
  errs::Result<api::MarketingAdReference> UpdateAdReference(const http::Context& ctx, std::string_view adReferenceID,
                                                            const api::MarketingAdReferenceUpdateRequest& body,
                                                            const std::vector<Option>& opts = {}) const;
  // Returns a null error on success. As there is no record to return, the error is the only thing
  // to check.
  errs::Err DeleteAdReference(const http::Context& ctx, std::string_view adReferenceID,
                              const std::vector<Option>& opts = {}) const;

  // The cursor in this reply is a number, while the request carries it as text, so paging by hand
  // needs a conversion that the pager below does by itself: 42 becomes "cursor=42".
  errs::Result<api::MarketingBrandKitList> ListBrandKits(const http::Context& ctx,
                                                         const api::ListMarketingBrandKitsParams* params,
                                                         const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MarketingBrandKitList>> ListBrandKits(const http::Context& ctx,
                                                                    const api::ListMarketingBrandKitsParams* params,
                                                                    ItemSink<api::MarketingBrandKit>& items,
                                                                    const std::vector<Option>& opts = {}) const;
  // The reply's number cursor goes on as its shortest text.
  AutoPager<api::MarketingBrandKit> ListBrandKitsAutoPaging(const http::Context& ctx,
                                                            const api::ListMarketingBrandKitsParams* params,
                                                            const std::vector<Option>& opts = {}) const;
  // Takes a create request, a different type from the data record that UpdateBrandKit expects, so
  // one cannot be passed for the other.
  errs::Result<api::MarketingBrandKit> CreateBrandKit(const http::Context& ctx,
                                                      const api::MarketingBrandKitCreateRequest& body,
                                                      const std::vector<Option>& opts = {}) const;
  // The view is needed only during the call; the identifier is parsed and nothing in this class
  // keeps it.
  errs::Result<api::MarketingBrandKit> GetBrandKit(const http::Context& ctx, std::string_view brandKitID,
                                                   const std::vector<Option>& opts = {}) const;
  // The whole brand kit data record is the body.
  errs::Result<api::MarketingBrandKit> UpdateBrandKit(const http::Context& ctx, std::string_view brandKitID,
                                                      const api::MarketingBrandKitData& body,
                                                      const std::vector<Option>& opts = {}) const;
  // Text that is not a UUID gives an error here too, so an error does not always mean that the
  // server refused.
  errs::Err DeleteBrandKit(const http::Context& ctx, std::string_view brandKitID,
                           const std::vector<Option>& opts = {}) const;

 private:
  // The only state, and a plain pointer: copies of this object share one client. The const methods
  // can still use the client freely, because const covers the pointer and not what it points to.
  Velmora* c;
};

}  // namespace velmora::sdk
