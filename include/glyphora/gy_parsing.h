/* Lexer (abstract class 221) and LalrParser (abstract class 222): the bases of the table-driven
 * scanners and the generated LALR(1) parsers of the document readers. Concrete lexers and
 * parsers fill these virtual tables and call the bases through their class-method tables, so
 * field and slot order are frozen.
 *
 * Tokens belong to the lexer that made them. Any holder keeps a token alive through its pool
 * (retain and release), without knowing the lexer; every holder must be done before the lexer
 * is destroyed (destroy a parser before the lexer that feeds it).
 *
 * Diagnostics go to the lexer's or parser's printer (none: nothing is printed) and always come
 * with an error code. Lexical and syntax errors begin "<source>:<line>:<column>: ". */
#ifndef GLYPHORA_GY_PARSING_H
#define GLYPHORA_GY_PARSING_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gy_codecs.h"
#include "gy_printer.h"
#include "gy_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GY_TYPEID_Lexer 221
#define GY_TYPEID_LalrParser 222

typedef struct GyLexer GyLexer;
typedef struct GyToken GyToken;

/* ---- Tokens ---- */

/* The record every token points to: its lexer and the two reference operations. retain answers
 * the token; release returns it to the lexer's free list once no reference is left. */
typedef struct GyTokenPool {
    GyLexer *owner;
    GyToken *(*retain)(GyRuntimeContext *ctx, GyLexer *owner, GyToken *token);
    void (*release)(GyRuntimeContext *ctx, GyLexer *owner, GyToken *token);
} GyTokenPool;

/* A token's typed value; which member holds it is told by the token's value kind. */
typedef union GyTokenValue {
    int8_t i8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    float f32;
    double f64;
    uint8_t boolean;
    uint8_t character;
    const char *string; /* kind GY_TOKEN_KIND_String: the token's own NUL-terminated bytes */
    uint8_t bytes[8];
} GyTokenValue;

/* Value kinds a token carries (the value converter's numbering); 0 is no value. */
#define GY_TOKEN_KIND_None 0u
#define GY_TOKEN_KIND_Int8 0x10208u
#define GY_TOKEN_KIND_Int16 0x10210u
#define GY_TOKEN_KIND_Int32 0x10220u
#define GY_TOKEN_KIND_Int64 0x10240u
#define GY_TOKEN_KIND_UInt8 0x10308u
#define GY_TOKEN_KIND_UInt16 0x10310u
#define GY_TOKEN_KIND_UInt32 0x10320u
#define GY_TOKEN_KIND_UInt64 0x10340u
#define GY_TOKEN_KIND_Float 0x10420u
#define GY_TOKEN_KIND_Double 0x10440u
#define GY_TOKEN_KIND_Boolean 0x20308u
#define GY_TOKEN_KIND_Char 0x30200u
#define GY_TOKEN_KIND_String 0x131200u    /* text owned by the token */
#define GY_TOKEN_KIND_StringRef 0x133200u /* accepted by setTokenValue, stored as String */

struct GyToken {
    GyTokenPool *pool;
    int32_t code;           /* -1 while fresh; 0 is the end of input in every grammar */
    int32_t line, column;   /* position of the first byte (0, 0 from a lexer without positions) */
    int32_t endLine, endColumn; /* position of the last byte */
    const char *text;       /* the source bytes the token covers, NUL-terminated */
    uint32_t textLength;
    uint32_t valueKind;
    GyTokenValue value;
    uint32_t valueLength;   /* bytes of a string value */
    int32_t referenceCount; /* 1 when handed out */
    GyByteBuffer textBuffer;
    GyByteBuffer valueBuffer;
    uint16_t pendingHighSurrogate; /* a high surrogate waiting for its low one; 0: none */
    GyToken *next, *prev;   /* the live list (next alone links the free list) */
};

/* ---- Lexer ---- */

/* Reads up to `room` bytes of the attached input into `destination`: the count (0 at the end of
 * the input), or -1 when the input failed (its code recorded). */
typedef int32_t (*GyLexerReader)(GyRuntimeContext *ctx, GyLexer *lexer, uint8_t *destination,
                                 uint32_t room);

typedef struct GyStartConditionStack {
    uint32_t *items;
    uint32_t count;
    uint32_t capacity;
} GyStartConditionStack;

typedef struct GyLexerMethods GyLexerMethods;

struct GyLexer {
    const void *vtable; /* GyLexerVtable */
    const GyLexerMethods *methods;
    const GyCharsetCodec *codec; /* UTF-8: token texts and values */
    GyStartConditionStack startConditions; /* [0] after initialisation and reset */
    GyToken *currentToken; /* the last token nextToken answered; the lexer holds one reference */
    void *input;           /* the attached input (not retained), or null in text mode */
    GyByteBuffer buffer;   /* the bytes being scanned, always followed by a NUL */
    uint8_t bomPending;    /* 1 until the start of the input was checked for a UTF-8 mark */
    GyLexerReader reader;  /* chosen by the input's class; null in text mode */
    GyTextPrinter *printer;
    const char *sourceName; /* "<>" until the caller sets one */
    GyTokenPool pool;
    GyToken *liveTokens;
    GyToken *freeTokens;
};

/* Every concrete lexer appends its scan cursor. `cursor` and `state` are where the DFA
 * resumes: the start of a match, the end of the last accepted match, or the place a refill
 * interrupted a match. While a match is interrupted, `acceptAt` and `acceptState` keep the
 * longest accepted prefix seen so far (null and -1 when none). */
typedef struct GyScanCursor {
    const uint8_t *base;  /* start of the scanned text */
    const uint8_t *limit; /* end of the valid bytes; null in text mode (the first NUL ends it) */
    const uint8_t *cursor;
    int32_t state; /* -1 before the first match */
    uint32_t startCondition; /* the condition the current match began in */
    const uint8_t *tokenStart;
    const uint8_t *textStart; /* equals tokenStart unless the token is being continued */
    uint32_t continuing;      /* set: a new match keeps textStart and the token's start */
    const uint8_t *acceptAt;
    int32_t acceptState;
} GyScanCursor;

/* The position fields of the lexers that count lines and columns. Columns count bytes; a TAB
 * moves to the next column of the form 8k + 1; CR, LF and CR LF each end one line. */
typedef struct GyLexerPosition {
    int32_t line;       /* 1-based line of the next byte */
    int32_t column;     /* 1-based column of the next byte */
    uint32_t lineState; /* state of the position automaton */
} GyLexerPosition;

typedef struct GyLexerPositionRecord {
    int32_t line, column;
} GyLexerPositionRecord;

/* The virtual table of every concrete lexer; slots 2 to 5 are empty in the abstract class. */
typedef struct GyLexerVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *lexer);
    GyType *(*getType)(GyRuntimeContext *ctx);
    /* Scans a NUL-terminated text in memory (the caller keeps it alive): the cursor at its
     * start, positions at line 1, column 1, and the start condition stack [0]. */
    void (*scanText)(GyRuntimeContext *ctx, GyLexer *lexer, const char *text);
    /* The same over the lexer's buffer. */
    void (*scanBuffer)(GyRuntimeContext *ctx, GyLexer *lexer);
    /* {line, column} of the next byte; {0, 0} for a lexer that counts no positions. */
    void (*getPosition)(GyRuntimeContext *ctx, GyLexer *lexer, GyLexerPositionRecord *out);
    /* The next token's code (0 at the end of the input) with the token in currentToken, or -1
     * on an error (its diagnostic printed and its code recorded); the lexer then stands after
     * the offending match, so nextToken may be called again. */
    int32_t (*nextToken)(GyRuntimeContext *ctx, GyLexer *lexer);
} GyLexerVtable;

/* Class methods of Lexer, in slot order. Token operations find their lexer through the pool. */
struct GyLexerMethods {
    /* Attaches an InputStream, ByteStream, ObjectReader or TextReader (not retained: the caller
     * keeps it alive while scanning) and hands back `count` bytes already read from it (a
     * UTF-8 mark at their start is skipped). False with InvalidObjectType for any other object
     * (nothing attached), or OutOfMemory. */
    bool (*setInput)(GyRuntimeContext *ctx, GyLexer *lexer, void *input, const void *bytes,
                     uint32_t count);
    /* Detaches any input and scans the NUL-terminated text (null: an empty text). */
    bool (*setInputText)(GyRuntimeContext *ctx, GyLexer *lexer, const char *text);
    /* Refills the buffer after its first `keep` bytes, growing it when they fill it. False
     * with a diagnostic when the buffer cannot grow (OutOfMemory) or the input fails
     * (InvalidData); the buffer then holds the `keep` bytes. */
    bool (*fillBuffer)(GyRuntimeContext *ctx, GyLexer *lexer, uint32_t keep);
    void (*setStartCondition)(GyRuntimeContext *ctx, GyLexer *lexer, uint32_t condition);
    /* The top entry of the start-condition stack, or null when the stack is empty. */
    uint32_t *(*currentStartCondition)(GyRuntimeContext *ctx, GyLexer *lexer);
    bool (*pushStartCondition)(GyRuntimeContext *ctx, GyLexer *lexer, uint32_t condition);
    /* False only when the stack is empty. */
    bool (*popStartCondition)(GyRuntimeContext *ctx, GyLexer *lexer);
    /* A fresh token with one reference (code -1, no text, no value), or null (OutOfMemory). */
    GyToken *(*newToken)(GyRuntimeContext *ctx, GyLexer *lexer);
    void (*beginTokenValue)(GyRuntimeContext *ctx, GyToken *token);
    bool (*appendValueBytes)(GyRuntimeContext *ctx, GyToken *token, const void *bytes,
                             uint32_t count);
    bool (*appendValueCodePoint)(GyRuntimeContext *ctx, GyToken *token, int32_t codePoint);
    /* One UTF-16 unit of an escape: surrogates pair; a lone one becomes U+FFFD with a
     * diagnostic (no failure). False only when the value cannot grow. */
    bool (*appendUtf16Unit)(GyRuntimeContext *ctx, GyToken *token, uint16_t unit);
    /* The value bytes, NUL-terminated (a pending surrogate is dropped), or null (OutOfMemory). */
    const char *(*terminateTokenValue)(GyRuntimeContext *ctx, GyToken *token);
    uint32_t (*tokenValueLength)(GyRuntimeContext *ctx, GyToken *token);
    bool (*setTokenText)(GyRuntimeContext *ctx, GyToken *token, const void *bytes, uint32_t count);
    /* A number, boolean or character of the kind's width read from `value`, or for the string
     * kinds a NUL-terminated text (copied unless it is the token's own value buffer). False
     * with InvalidArgument for another kind, InvalidPointer for a null value. */
    bool (*setTokenValue)(GyRuntimeContext *ctx, GyToken *token, uint32_t kind,
                          const void *value);
    bool (*setTokenStringValue)(GyRuntimeContext *ctx, GyToken *token, const void *bytes,
                                uint32_t count);
    /* Detaches the input, drops the current token and the buffer, and scans an empty text. */
    void (*resetLexer)(GyRuntimeContext *ctx, GyLexer *lexer);
};

/* ---- LalrParser ---- */

typedef struct GyLalrParser {
    const void *vtable; /* GyLalrParserVtable */
    GyTextPrinter *printer; /* syntax errors; null: nothing printed */
    const char *sourceName; /* "<>" after initialisation */
} GyLalrParser;

typedef struct GyParserStackEntry {
    uint32_t state;
    uint32_t symbol;
    void *value; /* the entry's value in the parser's stack */
} GyParserStackEntry;

/* The virtual table of every concrete parser; slots 2 to 17 are empty in the abstract class.
 * Slots 2 to 11 describe the grammar and take no parser. Symbols: 0 is "$" (the end of input),
 * then the terminals in token-code order, then "error", then the nonterminals. An index out of
 * range answers 0 (a null name) with IndexOutOfRange recorded. */
typedef struct GyLalrParserVtable {
    void (*destroy)(GyRuntimeContext *ctx, void *parser);
    GyType *(*getType)(GyRuntimeContext *ctx);
    uint32_t (*symbolCount)(GyRuntimeContext *ctx);
    const char *(*symbolName)(GyRuntimeContext *ctx, uint32_t symbol);
    uint32_t (*ruleCount)(GyRuntimeContext *ctx);
    uint32_t (*ruleLhs)(GyRuntimeContext *ctx, uint32_t rule);
    uint32_t (*ruleLength)(GyRuntimeContext *ctx, uint32_t rule);
    uint32_t (*ruleSymbol)(GyRuntimeContext *ctx, uint32_t rule, uint32_t position);
    uint32_t (*stateCount)(GyRuntimeContext *ctx);
    uint32_t (*itemCount)(GyRuntimeContext *ctx, uint32_t state);
    uint32_t (*itemRule)(GyRuntimeContext *ctx, uint32_t state, uint32_t item);
    uint32_t (*itemDot)(GyRuntimeContext *ctx, uint32_t state, uint32_t item);
    /* Abandons a parse under way: every stack entry freed through its symbol's destructor. */
    void (*resetParser)(GyRuntimeContext *ctx, GyLalrParser *parser);
    /* Feeds one token (retained when shifted): 0 shifted, 1 accepted (the value is in the result
     * holder), -1 on an error with the stack emptied: a syntax error (InvalidData, reported), a
     * stack past the grammar's limit (LimitReached, reported), a failed action (its code), or a
     * null token where a lookahead is needed (InvalidArgument). The next token after 1 or -1
     * starts a new parse. A stack holds at most the grammar's %stack_size entries, never fewer
     * than 1,000; the parse fails before anything is written past them. */
    int32_t (*parseToken)(GyRuntimeContext *ctx, GyLalrParser *parser, GyToken *token);
    int32_t (*stackDepth)(GyRuntimeContext *ctx, GyLalrParser *parser);
    bool (*stackEntry)(GyRuntimeContext *ctx, GyLalrParser *parser, int32_t index,
                       GyParserStackEntry *out);
    void (*setParserTarget)(GyRuntimeContext *ctx, GyLalrParser *parser, void *target);
    /* The result holder's value: the caller takes it and clears it (zero bytes). */
    void *(*parserResult)(GyRuntimeContext *ctx, GyLalrParser *parser);
} GyLalrParserVtable;

typedef struct GyLalrParserMethods {
    /* Prints the rule with a dot marker before position `dot` (none when the dot is outside 0 to
     * the rule's length), no newline. Null formats: "%s ::=", " *" and " %s". */
    void (*printGrammarRule)(GyRuntimeContext *ctx, GyLalrParser *parser, uint32_t rule,
                             int32_t dot, GyTextPrinter *printer, const char *lhsFormat,
                             const char *dotText, const char *symbolFormat);
    /* One line per item of the state: "  %20s ::=" and the right-hand side with " *". */
    void (*printParserItems)(GyRuntimeContext *ctx, GyLalrParser *parser, uint32_t state,
                             GyTextPrinter *printer);
    /* Resets the lexer onto the text and feeds the parser every token: 1 when the input was
     * accepted, -1 on a lexical or syntax error; with stopBeforeEnd the end-of-input token is
     * not fed and the last parse result is answered. */
    int32_t (*runParser)(GyRuntimeContext *ctx, GyLalrParser *parser, GyLexer *lexer,
                         const char *text, uint8_t stopBeforeEnd);
} GyLalrParserMethods;

#ifdef __cplusplus
}
#endif

#endif
