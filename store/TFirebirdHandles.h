#pragma once

#include <memory>

// Owners of the Firebird client's interface objects, so that every early
// exit ends them. One owner type serves them all: TFbHandle<T> is a
// std::unique_ptr whose deleter ends the object the way its kind is ended
// quietly (EndQuietly below). Ending through the owner is for error paths and
// destruction; a path that must know whether the end worked (a commit, a
// detach) takes the pointer out with release() and ends it itself.
namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IBlob;
class IMessageMetadata;
class IMetadataBuilder;
class IProvider;
class IXpbBuilder;
}  // namespace Firebird

namespace Orvex::FbDetail {

// Each ends one object without reporting: an attachment is detached, a
// transaction rolled back, a statement freed, a cursor closed, a blob
// cancelled (an unfinished new blob is discarded, not completed); the other
// objects are released or disposed. When the client refuses the end, the
// interface is released all the same.
void EndQuietly(Firebird::IAttachment* handle) noexcept;
void EndQuietly(Firebird::ITransaction* handle) noexcept;
void EndQuietly(Firebird::IStatement* handle) noexcept;
void EndQuietly(Firebird::IResultSet* handle) noexcept;
void EndQuietly(Firebird::IBlob* handle) noexcept;
void EndQuietly(Firebird::IMessageMetadata* handle) noexcept;
void EndQuietly(Firebird::IMetadataBuilder* handle) noexcept;
void EndQuietly(Firebird::IProvider* handle) noexcept;
void EndQuietly(Firebird::IXpbBuilder* handle) noexcept;

}  // namespace Orvex::FbDetail

namespace Orvex {

struct TFbEnder {
    template <typename T>
    void operator()(T* handle) const noexcept {
        if (handle) FbDetail::EndQuietly(handle);
    }
};

template <typename T>
using TFbHandle = std::unique_ptr<T, TFbEnder>;

}  // namespace Orvex
