// Per-function rewrite rules of the GEP simplifier. Each takes a function
// node whose arguments are already simplified and returns the node that
// takes its place (the node itself or another), linked into the parent.
#pragma once

struct GepNode;

#define GEP_RULE(name) GepNode* name(GepNode* node, const unsigned char* flags)
GEP_RULE(SimplifyGepAddition);
GEP_RULE(SimplifyGepSubtraction);
GEP_RULE(SimplifyGepMultiplication);
GEP_RULE(SimplifyGepDivision);
GEP_RULE(SimplifyGepNegation);
GEP_RULE(SimplifyGepInverse);
GEP_RULE(SimplifyGepSqrt);
GEP_RULE(SimplifyGepAnd);
GEP_RULE(SimplifyGepOr);
GEP_RULE(SimplifyGepNot);
GEP_RULE(SimplifyGepNand);
GEP_RULE(SimplifyGepNor);
GEP_RULE(SimplifyGepXor);
GEP_RULE(SimplifyGepSin);
GEP_RULE(SimplifyGepCos);
GEP_RULE(SimplifyGepExp);
GEP_RULE(SimplifyGepLog);
GEP_RULE(SimplifyGepSquare);
GEP_RULE(SimplifyGepCube);
GEP_RULE(SimplifyGepPow);
GEP_RULE(SimplifyGepIntPow);
GEP_RULE(SimplifyGepAbs);
GEP_RULE(SimplifyGepIf);
#undef GEP_RULE
