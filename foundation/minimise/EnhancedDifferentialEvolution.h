// Enhanced differential evolution.
//
// A self-contained evolution minimiser: it over-initialises the population
// (more random members than it keeps, the caller's start point first), keeps
// the best by sorting, evolves with rand/1 mutation and binomial crossover,
// and now and then refines a new member by one gradient step, a three-point
// grid and Brent's refinement along minus the gradient. The perceptron
// trainer finds global starting weights with it. Every run draws the same
// numbers (its generator's sequence is that of seed 991).
#pragma once

class MinimizerStatus;

// Returns the error at x. With derivatives not null it also fills
// derivatives[0..n) with the gradient and derivatives[n..2n) with the
// diagonal second derivatives; a second derivative below -1e30 keeps that
// parameter out of the gradient step's sums. A negative value asks the
// minimiser to abort; option is handed through.
typedef double (*EnhancedObjective)(void* userData, const double* x, double* derivatives,
                                    int option);

// Minimises fn within [low, high] from x, which becomes the first member and
// receives the best point. populationSize < 1 means 6 n; extraMembers < 1
// or above populationSize means populationSize; at least 4 members are
// kept. A new member is refined by a gradient step with probability
// gradientProbability. Ends when a value falls below critlim, after
// maxGenerations, after maxNoImprovement generations without a new best
// (no such limit when <= 0), or on the stop request. Returns the best value,
// negated when the objective asked for an abort.
double EnhancedDifferentialEvolutionMinimize(int n, double* x, const double* low,
                                             const double* high, double critlim,
                                             int populationSize, int extraMembers,
                                             double crossoverRate, double mutationFactor,
                                             double gradientProbability, int maxGenerations,
                                             int maxNoImprovement, EnhancedObjective fn,
                                             void* userData, MinimizerStatus* status,
                                             int option);
