/*
 * Integrates a function over an interval by repeated bisection, with Gauss-Kronrod rules of 15 to
 * 61 points giving each subinterval an integral and an error estimate. Control runs from
 * integrate_adaptive, which allocates the workspace, through gauss_kronrod_integrate, which cuts
 * it into lists, to gauss_kronrod_integrate_lists, which splits the subinterval of largest error
 * until the summed error meets the tolerance or ier becomes non-zero. The lists alist, blist,
 * rlist and elist share one index per subinterval, and iord holds such indices by decreasing
 * error. After each bisection order_subinterval_errors updates iord and names the next subinterval
 * to split.
 */
#include "numerics/adaptive_quadrature.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/constants.hpp"
#include "numerics/numerics_error.hpp"

namespace numerics {

namespace {

// Gauss-Kronrod tables. xgkK: the non-negative Kronrod nodes of the K-point
// rule in decreasing order, ending with 0; the entries with odd index (from 0)
// are the nodes of the embedded Gauss rule. wgkK: their Kronrod weights.
// wgK: the Gauss weights of the positive Gauss nodes in the same order, and
// for an odd Gauss rule last the weight of the centre. Values computed to 60
// digits and written with 25, so that each rounds to the nearest double.
constexpr double xgk15[] = {
    9.914553711208126392068547e-1,
    9.491079123427585245261897e-1,
    8.648644233597690727897128e-1,
    7.415311855993944398638648e-1,
    5.860872354676911302941448e-1,
    4.058451513773971669066064e-1,
    2.077849550078984676006894e-1,
    0.0,
};

// A weight belongs to the node of the same index in xgk15 and, except for the last, counts for
// both +x and -x. Twice the sum of the others plus the last is therefore 2, the length of [-1, 1];
// kronrod_rule relies on this when it halves resk to get a mean.
constexpr double wgk15[] = {
    2.293532201052922496373201e-2,
    6.309209262997855329070066e-2,
    1.047900103222501838398763e-1,
    1.406532597155259187451896e-1,
    1.690047266392679028265834e-1,
    1.903505780647854099132564e-1,
    2.04432940075298892414162e-1,
    2.094821410847278280129992e-1,
};

// Entry j belongs to the node xgk15[2 j + 1], and the last entry to the centre, because a 7-point
// Gauss rule has a node there.
constexpr double wg15[] = {
    1.294849661688696932706114e-1,
    2.797053914892766679014678e-1,
    3.818300505051189449503698e-1,
    4.17959183673469387755102e-1,
};

constexpr double xgk21[] = {
    9.956571630258080807355273e-1,
    9.73906528517171720077964e-1,
    9.301574913557082260012072e-1,
    8.650633666889845107320967e-1,
    7.808177265864168970637176e-1,
    6.794095682990244062343274e-1,
    5.627571346686046833390001e-1,
    4.333953941292471907992659e-1,
    2.943928627014601981311266e-1,
    1.48874338981631210884826e-1,
    0.0,
};

constexpr double wgk21[] = {
    1.16946388673718742780644e-2,
    3.255816230796472747881897e-2,
    5.47558965743519960313813e-2,
    7.503967481091995276704314e-2,
    9.312545458369760553506547e-2,
    1.093871588022976418992106e-1,
    1.234919762620658510779581e-1,
    1.34709217311473325928054e-1,
    1.427759385770600807970943e-1,
    1.477391049013384913748415e-1,
    1.494455540029169056649365e-1,
};

// Five weights serve the ten Gauss nodes in pairs. There is no centre entry, since an even Gauss
// rule has no node at 0.
constexpr double wg21[] = {
    6.667134430868813759356881e-2,
    1.494513491505805931457763e-1,
    2.190863625159820439955349e-1,
    2.692667193099963550912269e-1,
    2.95524224714752870173893e-1,
};

// The last entry stands for the centre. kronrod_rule evaluates the centre at the midpoint itself
// and reads only the entries before this one, so a tiny value here acts no differently from 0.
constexpr double xgk31[] = {
    9.980022986933970602851728e-1,
    9.879925180204854284895657e-1,
    9.67739075679139134257348e-1,
    9.372733924007059043077589e-1,
    8.972645323440819008825097e-1,
    8.482065834104272162006483e-1,
    7.904185014424659329676493e-1,
    7.244177313601700474161861e-1,
    6.509967412974169705337359e-1,
    5.709721726085388475372267e-1,
    4.850818636402396806936557e-1,
    3.941513470775633698972074e-1,
    2.9918000715316881216678e-1,
    2.011940939974345223006283e-1,
    1.011420669187174990270742e-1,
    1.210184973390411960255635e-122,
};

constexpr double wgk31[] = {
    5.377479872923348987792051e-3,
    1.500794732931612253837476e-2,
    2.5460847326715320186874e-2,
    3.534636079137584622203795e-2,
    4.45897513247648766082273e-2,
    5.348152469092808726534315e-2,
    6.200956780067064028513923e-2,
    6.985412131872825870952008e-2,
    7.684968075772037889443278e-2,
    8.308050282313302103828925e-2,
    8.856444305621177064727544e-2,
    9.312659817082532122548687e-2,
    9.664272698362367850517991e-2,
    9.917359872179195933239317e-2,
    1.007698455238755950449467e-1,
    1.013300070147915490173748e-1,
};

constexpr double wg31[] = {
    3.075324199611726835462839e-2,
    7.036604748810812470926742e-2,
    1.071592204671719350118695e-1,
    1.395706779261543144478048e-1,
    1.662692058169939335532009e-1,
    1.861610000155622110268006e-1,
    1.984314853271115764561183e-1,
    2.025782419255612728806202e-1,
};

constexpr double xgk41[] = {
    9.988590315882776638383156e-1,
    9.931285991850949247861224e-1,
    9.81507877450250259193343e-1,
    9.639719272779137912676661e-1,
    9.408226338317547535199827e-1,
    9.122344282513259058677524e-1,
    8.78276811252281976077443e-1,
    8.391169718222188233945291e-1,
    7.950414288375511983506388e-1,
    7.463319064601507926143051e-1,
    6.932376563347513848054907e-1,
    6.360536807265150254528367e-1,
    5.75140446819710315342946e-1,
    5.108670019508270980043641e-1,
    4.435931752387251031999922e-1,
    3.737060887154195606725482e-1,
    3.016278681149130043205554e-1,
    2.277858511416450780804962e-1,
    1.526054652409226755052202e-1,
    7.652652113349733375464041e-2,
    -7.213264545145106078717915e-130,
};

constexpr double wgk41[] = {
    3.073583718520531501218293e-3,
    8.600269855642942198661788e-3,
    1.462616925697125298378796e-2,
    2.038837346126652359801023e-2,
    2.588213360495115883450507e-2,
    3.128730677703279895854312e-2,
    3.660016975820079803055724e-2,
    4.166887332797368626378831e-2,
    4.643482186749767472023188e-2,
    5.094457392372869193270767e-2,
    5.519510534828599474483237e-2,
    5.911140088063957237496722e-2,
    6.265323755478116802587012e-2,
    6.583459713361842211156356e-2,
    6.864867292852161934562341e-2,
    7.105442355344406830579036e-2,
    7.303069033278666749518942e-2,
    7.458287540049918898658142e-2,
    7.570449768455667465954278e-2,
    7.637786767208073670550284e-2,
    7.66007119179996564450499e-2,
};

constexpr double wg41[] = {
    1.761400713915211831186196e-2,
    4.060142980038694133103995e-2,
    6.267204833410906356950654e-2,
    8.327674157670474872475814e-2,
    1.019301198172404350367501e-1,
    1.181945319615184173123774e-1,
    1.316886384491766268984945e-1,
    1.420961093183820513292983e-1,
    1.491729864726037467878287e-1,
    1.527533871307258506980843e-1,
};

constexpr double xgk51[] = {
    9.992621049926098341934575e-1,
    9.955569697904980979087849e-1,
    9.88035794534077247637331e-1,
    9.766639214595175114983154e-1,
    9.6161498642584251241813e-1,
    9.429745712289743394140112e-1,
    9.207471152817015617463461e-1,
    8.94991997878275368851042e-1,
    8.65847065293275595448997e-1,
    8.334426287608340014210211e-1,
    7.978737979985000594104109e-1,
    7.592592630373576305772829e-1,
    7.177664068130843881866541e-1,
    6.735663684734683644851206e-1,
    6.268100990103174127881227e-1,
    5.776629302412229677236898e-1,
    5.263252843347191825996238e-1,
    4.730027314457149605221821e-1,
    4.178853821930377488518144e-1,
    3.611723058093878377358217e-1,
    3.030895389311078301674789e-1,
    2.438668837209884320451904e-1,
    1.837189394210488920159699e-1,
    1.228646926107103963873598e-1,
    6.154448300568507888654639e-2,
    6.050924866952059801278173e-123,
};

constexpr double wgk51[] = {
    1.987383892330315926507852e-3,
    5.561932135356713758040237e-3,
    9.473973386174151607207711e-3,
    1.323622919557167481365641e-2,
    1.684781770912829823151667e-2,
    2.043537114588283545656829e-2,
    2.400994560695321622009249e-2,
    2.747531758785173780294846e-2,
    3.079230016738748889110902e-2,
    3.40021302743293378367488e-2,
    3.711627148341554356033063e-2,
    4.008382550403238207483928e-2,
    4.287284502017004947689579e-2,
    4.550291304992178890987058e-2,
    4.798253713883671390639226e-2,
    5.027767908071567196332526e-2,
    5.236288580640747586436671e-2,
    5.425112988854549014454337e-2,
    5.595081122041231730824069e-2,
    5.743711636156783285358269e-2,
    5.868968002239420796197418e-2,
    5.972034032417405997909929e-2,
    6.053945537604586294536027e-2,
    6.112850971705304830585903e-2,
    6.147118987142531666154413e-2,
    6.158081806783293507875982e-2,
};

constexpr double wg51[] = {
    1.139379850102628794790296e-2,
    2.635498661503213726190182e-2,
    4.093915670130631265562349e-2,
    5.490469597583519192593689e-2,
    6.803833381235691720718719e-2,
    8.014070033500101801323496e-2,
    9.102826198296364981149722e-2,
    1.005359490670506442022069e-1,
    1.08519624474263653116094e-1,
    1.148582591457116483393255e-1,
    1.194557635357847722281781e-1,
    1.222424429903100416889595e-1,
    1.231760537267154512039029e-1,
};

constexpr double xgk61[] = {
    9.994844100504906375713259e-1,
    9.968934840746495402716301e-1,
    9.916309968704045948586284e-1,
    9.836681232797472099700326e-1,
    9.731163225011262683746939e-1,
    9.60021864968307512216871e-1,
    9.443744447485599794158313e-1,
    9.262000474292743258793243e-1,
    9.055733076999077985465226e-1,
    8.825605357920526815431165e-1,
    8.572052335460610989586585e-1,
    8.295657623827683974428981e-1,
    7.997278358218390830136689e-1,
    7.677774321048261949179773e-1,
    7.337900624532268047261711e-1,
    6.978504947933157969322924e-1,
    6.600610641266269613700537e-1,
    6.205261829892428611404776e-1,
    5.793452358263616917560249e-1,
    5.366241481420198992641698e-1,
    4.924804678617785749936931e-1,
    4.470337695380891767806099e-1,
    4.004012548303943925354762e-1,
    3.527047255308781134710372e-1,
    3.040732022736250773726771e-1,
    2.546369261678898464398051e-1,
    2.045251166823098914389577e-1,
    1.538699136085835469637947e-1,
    1.028069379667370301470968e-1,
    5.147184255531769583302521e-2,
    4.636507688359276732164669e-69,
};

constexpr double wgk61[] = {
    1.389013698677007624551591e-3,
    3.890461127099884051267202e-3,
    6.630703915931292173319826e-3,
    9.273279659517763428441147e-3,
    1.18230152534963417422329e-2,
    1.436972950704580481245143e-2,
    1.692088918905327262757229e-2,
    1.941414119394238117340895e-2,
    2.182803582160919229716749e-2,
    2.419116207808060136568637e-2,
    2.650995488233310161060171e-2,
    2.875404876504129284397879e-2,
    3.090725756238776247288425e-2,
    3.298144705748372603181419e-2,
    3.497933802806002413749967e-2,
    3.688236465182122922391107e-2,
    3.867894562472759295034865e-2,
    4.037453895153595911199528e-2,
    4.196981021516424614714754e-2,
    4.345253970135606931683173e-2,
    4.481480013316266319235555e-2,
    4.605923827100698811627174e-2,
    4.718554656929915394526148e-2,
    4.818586175708712914077949e-2,
    4.905543455502977888752817e-2,
    4.979568342707420635781157e-2,
    5.040592140278234684089309e-2,
    5.088179589874960649229747e-2,
    5.122154784925877217065628e-2,
    5.142612853745902593386288e-2,
    5.149472942945156755834043e-2,
};

constexpr double wg61[] = {
    7.968192496166605615465883e-3,
    1.846646831109095914230213e-2,
    2.878470788332336934971918e-2,
    3.879919256962704959680194e-2,
    4.840267283059405290293814e-2,
    5.749315621761906648172169e-2,
    6.597422988218049512812852e-2,
    7.375597473770520626824385e-2,
    8.075589522942021535469494e-2,
    8.689978720108297980238753e-2,
    9.212252223778612871763271e-2,
    9.636873717464425963946863e-2,
    9.959342058679526706278028e-2,
    1.01762389748405504596429e-1,
    1.028526528935588403412856e-1,
};

// One Gauss-Kronrod pair with ng Gauss and 2 ng + 1 Kronrod points. The
// centre is evaluated once and the symmetric pairs together; the Gauss nodes
// are summed first, then the remaining Kronrod nodes.
template <int ng>
void kronrod_rule(const integrand& f, double a, double b, const double* xgk, const double* wgk,
                  const double* wg, double& result, double& abserr, double& resabs, double& resasc) {
    const double epmach = d1mach(4);
    const double uflow = d1mach(1);
    const double centr = 0.5 * (a + b);
    // Negative when b < a, which gives the result the sign of a reversed interval. The absolute
    // value dhlgth scales resabs and resasc, so that these stay non-negative in either direction.
    const double hlgth = 0.5 * (b - a);
    const double dhlgth = std::abs(hlgth);

    // The function values are kept because resasc needs the mean of f, which is known only after
    // all nodes have been summed. The two loops below fill each index from 0 to ng - 1 exactly
    // once.
    double fv1[ng];
    double fv2[ng];
    const double fc = f(centr);
    // The centre is a Gauss node only for odd ng: ng = 7 takes wg[3], the last entry of its table,
    // while ng = 10 starts the Gauss sum at 0.
    double resg = (ng % 2 == 1) ? fc * wg[(ng + 1) / 2 - 1] : 0.0;
    double resk = fc * wgk[ng];
    resabs = std::abs(resk);
    // Odd indices are the nodes common to both rules, so each pair of values feeds resg and resk
    // with different weights and costs no extra evaluation. For ng = 7 the indices are 1, 3, 5;
    // for ng = 10 they are 1, 3, 5, 7, 9.
    for (int j = 1; j <= ng / 2; ++j) {
        const int jtw = 2 * j - 1;  // 0-based index of the j-th Gauss node
        const double absc = hlgth * xgk[jtw];
        const double fval1 = f(centr - absc);
        const double fval2 = f(centr + absc);
        fv1[jtw] = fval1;
        fv2[jtw] = fval2;
        const double fsum = fval1 + fval2;
        resg += wg[j - 1] * fsum;
        resk += wgk[jtw] * fsum;
        resabs += wgk[jtw] * (std::abs(fval1) + std::abs(fval2));
    }
    // Even indices enter the Kronrod sum alone. The bound rounds up so that an odd ng gets its
    // last node: ng = 7 visits 0, 2, 4, 6, which with the first loop and the centre makes 15
    // evaluations.
    for (int j = 1; j <= (ng + 1) / 2; ++j) {
        const int jtwm1 = 2 * j - 2;  // 0-based index of a Kronrod-only node
        const double absc = hlgth * xgk[jtwm1];
        const double fval1 = f(centr - absc);
        const double fval2 = f(centr + absc);
        fv1[jtwm1] = fval1;
        fv2[jtwm1] = fval2;
        const double fsum = fval1 + fval2;
        resk += wgk[jtwm1] * fsum;
        resabs += wgk[jtwm1] * (std::abs(fval1) + std::abs(fval2));
    }
    // Mean of f over the interval: the weights sum to 2, so half of resk is the integral divided
    // by the length. resasc then approximates the integral of |f - mean|, a measure of how much f
    // varies.
    const double reskh = resk * 0.5;
    resasc = wgk[ng] * std::abs(fc - reskh);
    for (int j = 0; j < ng; ++j) resasc += wgk[j] * (std::abs(fv1[j] - reskh) + std::abs(fv2[j] - reskh));
    result = resk * hlgth;
    resabs *= dhlgth;
    resasc *= dhlgth;
    // The raw error estimate is the difference between the Kronrod and Gauss results, taken before
    // any scaling.
    abserr = std::abs((resk - resg) * hlgth);
    // Rescales the raw difference relative to the variation of f and caps it at resasc. With
    // resasc = 1, a difference of 1e-8 becomes (2e-6)^1.5, about 2.8e-9, while any difference from
    // 0.005 upwards gives resasc itself. The caller recognises a capped estimate by its equality
    // with resasc. The test for zero avoids a division by zero.
    if (resasc != 0.0 && abserr != 0.0) abserr = resasc * std::min(1.0, std::pow(200.0 * abserr / resasc, 1.5));
    // The estimate is not allowed below the rounding level of the sum, 50 epmach times resabs. The
    // condition keeps that product above uflow, so the floor is not applied when resabs itself is
    // extremely small.
    if (resabs > uflow / (50.0 * epmach)) abserr = std::max((epmach * 50.0) * resabs, abserr);
}

using rule_function = void (*)(const integrand&, double, double, double&, double&, double&, double&);

// Keys 1 to 5 select their rule and every other value the 61-point one; the caller has already
// clamped the key to 1..6, so 6 is the only value that reaches the default from there.
rule_function rule_of_key(int keyf) {
    switch (keyf) {
        case 1: return gauss_kronrod_15;
        case 2: return gauss_kronrod_21;
        case 3: return gauss_kronrod_31;
        case 4: return gauss_kronrod_41;
        case 5: return gauss_kronrod_51;
        default: return gauss_kronrod_61;
    }
}

}  // namespace

// The template argument is the number of Gauss points, 7 for a rule of 2 * 7 + 1 = 15. It must
// match the three tables, which are passed as bare pointers without their lengths: a larger
// argument would read past their ends.
void gauss_kronrod_15(const integrand& f, double a, double b, double& result, double& abserr, double& resabs,
                      double& resasc) {
    kronrod_rule<7>(f, a, b, xgk15, wgk15, wg15, result, abserr, resabs, resasc);
}

void gauss_kronrod_21(const integrand& f, double a, double b, double& result, double& abserr, double& resabs,
                      double& resasc) {
    kronrod_rule<10>(f, a, b, xgk21, wgk21, wg21, result, abserr, resabs, resasc);
}

void gauss_kronrod_31(const integrand& f, double a, double b, double& result, double& abserr, double& resabs,
                      double& resasc) {
    kronrod_rule<15>(f, a, b, xgk31, wgk31, wg31, result, abserr, resabs, resasc);
}

void gauss_kronrod_41(const integrand& f, double a, double b, double& result, double& abserr, double& resabs,
                      double& resasc) {
    kronrod_rule<20>(f, a, b, xgk41, wgk41, wg41, result, abserr, resabs, resasc);
}

void gauss_kronrod_51(const integrand& f, double a, double b, double& result, double& abserr, double& resabs,
                      double& resasc) {
    kronrod_rule<25>(f, a, b, xgk51, wgk51, wg51, result, abserr, resabs, resasc);
}

void gauss_kronrod_61(const integrand& f, double a, double b, double& result, double& abserr, double& resabs,
                      double& resasc) {
    kronrod_rule<30>(f, a, b, xgk61, wgk61, wg61, result, abserr, resabs, resasc);
}

// Keeps iord sorted by decreasing error after a bisection has changed el(maxerr) and appended
// el(last). The caller must have stored the larger of the two new errors at maxerr, since the
// insertion of last relies on el(last) <= el(maxerr). On return maxerr and ermax describe the
// entry at position nrmax of the order.
void order_subinterval_errors(int limit, int last, int& maxerr, double& ermax, std::span<const double> elist,
                              std::span<int> iord, int& nrmax) {
    // 1-based views of the lists.
    auto el = [&](int i) { return elist[i - 1]; };
    auto io = [&](int i) -> int& { return iord[i - 1]; };

    // With one or two subintervals the order is simply 1, 2, because the caller leaves the larger
    // half at index 1. This also gives iord its first valid contents for later calls.
    if (last <= 2) {
        io(1) = 1;
        io(2) = 2;
    } else {
        // A bisection that increased the error estimate moves the maximum
        // up the list before the normal insertion after position nrmax.
        const double errmax = el(maxerr);
        // Entries before nrmax with a smaller error than errmax move down one place and nrmax
        // follows the gap upwards. With nrmax = 1 there is nothing above to compare.
        if (nrmax != 1) {
            const int ido = nrmax - 1;
            for (int i = 1; i <= ido; ++i) {
                const int isucc = io(nrmax - 1);
                if (errmax <= el(isucc)) break;
                io(nrmax) = isucc;
                --nrmax;
            }
        }
        // Only as many entries are kept in order as can still be bisected.
        int jupbn = last;
        // For limit = 10 the whole list is sorted up to last = 7; at last = 8 only the first 10 +
        // 3 - 8 = 5 positions are maintained, and at last = 10 only 3. Positions beyond jupbn may
        // hold outdated indices and must not be read as sorted.
        if (last > limit / 2 + 2) jupbn = limit + 3 - last;
        const double errmin = el(last);

        // Insert errmax top-down.
        const int jbnd = jupbn - 1;
        // Position nrmax is the gap left by the old maximum, so the search starts just after it.
        // Each entry larger than errmax moves up one place into the gap.
        const int ibeg = nrmax + 1;
        int i = ibeg;
        bool found = false;
        for (; i <= jbnd; ++i) {
            const int isucc = io(i);
            if (errmax >= el(isucc)) {
                found = true;
                break;
            }
            io(i - 1) = isucc;
        }
        // Every maintained entry exceeds errmax, and so also errmin, hence the two new errors take
        // the last two places. For example, errors 5 and 3 in the order 1, 2, with the first split
        // into 2 and 1, give el = 2, 3, 1: index 2 moves to the front, 1 and 3 follow, and the
        // order is 2, 1, 3.
        if (!found) {
            io(jbnd) = maxerr;
            io(jupbn) = last;
        } else {
            // Insert errmin bottom-up.
            io(i - 1) = maxerr;
            // Works up from the bottom, moving smaller entries down until one larger than errmin
            // is met. The search stops at position i, because position i - 1 now holds maxerr,
            // whose error is not smaller.
            int k = jbnd;
            bool placed = false;
            for (int j = i; j <= jbnd; ++j) {
                const int isucc = io(k);
                if (errmin < el(isucc)) {
                    io(k + 1) = last;
                    placed = true;
                    break;
                }
                io(k + 1) = isucc;
                --k;
            }
            // No entry below maxerr is larger than errmin, so last goes directly after it. With
            // errors 4 at index 1 and 3 at index 2, a new 3.5 at index 3 gives the order 1, 3, 2.
            if (!placed) io(i) = last;
        }
    }
    // gauss_kronrod_integrate_lists starts nrmax at 1 and this function never raises it, so there
    // the entry returned is the head of the list, the largest error.
    maxerr = io(nrmax);
    ermax = el(maxerr);
}

// Codes in ier: 0 when the error estimate meets the bound, 1 when the limit on subintervals is
// reached, 2 when rounding prevents progress, 3 when a subinterval has become too narrow to split,
// 6 for unusable arguments. With 6 nothing is evaluated and result, abserr, neval and last stay 0;
// with 1 to 3 result and abserr still hold the values reached. On return the first last entries of
// the lists describe the subintervals.
void gauss_kronrod_integrate_lists(const integrand& f, double a, double b, double epsabs, double epsrel, int key,
                                   int limit, double& result, double& abserr, int& neval, int& ier,
                                   std::span<double> alist, std::span<double> blist, std::span<double> rlist,
                                   std::span<double> elist, std::span<int> iord, int& last) {
    const double epmach = d1mach(4);
    const double uflow = d1mach(1);
    ier = 0;
    neval = 0;
    last = 0;
    result = 0.0;
    abserr = 0.0;
    const std::size_t needed = limit < 1 ? 1 : static_cast<std::size_t>(limit);
    // Each list needs one entry per possible subinterval, because the loop writes up to index
    // limit without further checks.
    if (limit < 1 || alist.size() < needed || blist.size() < needed || rlist.size() < needed ||
        elist.size() < needed || iord.size() < needed) {
        ier = 6;
        return;
    }
    // 1-based views of the lists.
    auto al = [&](int i) -> double& { return alist[i - 1]; };
    auto bl = [&](int i) -> double& { return blist[i - 1]; };
    auto rl = [&](int i) -> double& { return rlist[i - 1]; };
    auto el = [&](int i) -> double& { return elist[i - 1]; };

    al(1) = a;
    bl(1) = b;
    rl(1) = 0.0;
    el(1) = 0.0;
    iord[0] = 0;
    // A purely relative tolerance below about 50 epmach is refused, since kronrod_rule never
    // reports an error much below that fraction of resabs. Any positive epsabs passes this test,
    // however small.
    if (epsabs <= 0.0 && epsrel < std::max(50.0 * epmach, 0.5e-28)) {
        ier = 6;
        return;
    }

    // First approximation to the integral.
    const int keyf = std::clamp(key, 1, 6);
    const rule_function rule = rule_of_key(keyf);
    double defabs = 0.0, resabs = 0.0;
    // The last two arguments receive the rule's resabs and resasc in that order: defabs holds the
    // integral of |f|, while the local resabs holds the integral of |f - mean|.
    rule(f, a, b, result, abserr, defabs, resabs);
    last = 1;
    rl(1) = result;
    el(1) = abserr;
    iord[0] = 1;

    // Test on accuracy.
    double errbnd = std::max(epsabs, epsrel * std::abs(result));
    // The estimate already lies at the rounding floor set by the rule but still above the bound,
    // so bisecting would gain nothing.
    if (abserr <= 50.0 * epmach * defabs && abserr > errbnd) ier = 2;
    // A single subinterval leaves no room to bisect. This comes after the rounding test and
    // replaces its code.
    if (limit == 1) ier = 1;
    int bisections = 0;
    // An estimate equal to resabs is one the rule capped, so it says little about the true error
    // and is not accepted even if it is within the bound. An estimate of exactly 0 is accepted in
    // any case.
    if (!(ier != 0 || (abserr <= errbnd && abserr != resabs) || abserr == 0.0)) {
        double errmax = abserr;
        int maxerr = 1;
        double area = result;
        // area and errsum are running totals over all subintervals. Each bisection replaces one
        // subinterval's share in them, so no pass has to sum the lists again.
        double errsum = abserr;
        int nrmax = 1;
        int iroff1 = 0;
        int iroff2 = 0;

        for (last = 2; last <= limit; ++last) {
            // Bisect the subinterval with the largest error estimate.
            const double a1 = al(maxerr);
            const double b1 = 0.5 * (al(maxerr) + bl(maxerr));
            const double a2 = b1;
            const double b2 = bl(maxerr);
            double area1 = 0.0, error1 = 0.0, defab1 = 0.0;
            double area2 = 0.0, error2 = 0.0, defab2 = 0.0;
            // As in the first call, the last argument receives resasc: defab1 and defab2 are
            // measures of variation, and resabs is only a place for a value not used here.
            rule(f, a1, b1, area1, error1, resabs, defab1);
            rule(f, a2, b2, area2, error2, resabs, defab2);

            // Improve the approximations and test for accuracy.
            ++bisections;
            const double area12 = area1 + area2;
            const double erro12 = error1 + error2;
            // Takes out the parent's error and adds those of the halves. errmax and rl(maxerr)
            // still describe the parent here, so these updates must come before the lists are
            // overwritten.
            errsum = errsum + erro12 - errmax;
            area = area + area12 - rl(maxerr);
            // Bisections count as signs of rounding trouble only if neither half has a capped
            // estimate, since a capped one says nothing about convergence.
            if (defab1 != error1 && defab2 != error2) {
                // Counts a split that changed the integral by at most 1e-5 of its value and
                // lowered the error by no more than 1 percent. For example, 1.0 becoming 1.000001
                // while the error goes from 1e-3 to 9.95e-4 is counted.
                if (std::abs(rl(maxerr) - area12) <= 0.1e-4 * std::abs(area12) && erro12 >= 0.99 * errmax) ++iroff1;
                // Counts splits that made the error larger. The first ones, up to last = 10, are
                // left out.
                if (last > 10 && erro12 > errmax) ++iroff2;
            }
            // Stored as if the left half stayed at maxerr; the exchange below rewrites both
            // entries if the right half has the larger error.
            rl(maxerr) = area1;
            rl(last) = area2;
            errbnd = std::max(epsabs, epsrel * std::abs(area));
            if (errsum > errbnd) {
                // Rounding error, subinterval limit, or a subinterval at the
                // resolution of the number format.
                if (iroff1 >= 6 || iroff2 >= 20) ier = 2;
                // The three tests run in rising priority, each overwriting the code before it, so
                // a subinterval that is too narrow is reported as 3 even when the limit is reached
                // at the same time.
                if (last == limit) ier = 1;
                // a2 is the midpoint, so this holds when the outer end is within about 100 epmach
                // of it, relatively. With epmach = 2.2e-16 and a midpoint of 1, a half-width of
                // 1e-14 triggers it and 1e-13 does not. The uflow term covers midpoints at or near
                // 0.
                if (std::max(std::abs(a1), std::abs(b2)) <= (1.0 + 100.0 * epmach) * (std::abs(a2) + 1000.0 * uflow))
                    ier = 3;
            }
            // The half with the larger error keeps the old list position.
            if (error2 > error1) {
                // bl(maxerr) is already b2 and needs no write, just as al(maxerr) is already a1 in
                // the other branch. This exchange provides the order of errors that
                // order_subinterval_errors depends on.
                al(maxerr) = a2;
                al(last) = a1;
                bl(last) = b1;
                rl(maxerr) = area2;
                rl(last) = area1;
                el(maxerr) = error2;
                el(last) = error1;
            } else {
                al(last) = a2;
                bl(maxerr) = b1;
                bl(last) = b2;
                el(maxerr) = error1;
                el(last) = error2;
            }
            // Must follow the updates of elist. It replaces maxerr and errmax with those of the
            // subinterval to be split in the next pass.
            order_subinterval_errors(limit, last, maxerr, errmax, elist, iord, nrmax);
            // Leaving by break keeps last equal to the number of subintervals stored.
            if (ier != 0 || errsum <= errbnd) break;
        }
        // The loop always ends by the break: at last = limit either the error
        // is within the bound or ier = 1.
        last = std::min(last, limit);
        // Summed afresh from the list rather than taken from area, which has gathered rounding
        // errors from adding and subtracting in every pass.
        result = 0.0;
        for (int k = 1; k <= last; ++k) result += rl(k);
        abserr = errsum;
    }
    // Each bisection applies the rule twice, after one application to the whole interval. Key 2
    // with 3 bisections costs 21 * 7 = 147 evaluations. Key 1 is separate because 10 * keyf + 1
    // would give 11 points instead of 15.
    neval = keyf == 1 ? 30 * bisections + 15 : (10 * keyf + 1) * (2 * bisections + 1);
}

void gauss_kronrod_integrate(const integrand& f, double a, double b, double epsabs, double epsrel, int key,
                             double& result, double& abserr, int& neval, int& ier, int limit, int lenw, int& last,
                             std::span<int> iwork, std::span<double> work) {
    // Set in advance so that the early returns below report unusable arguments with all other
    // outputs at 0; the call at the end overwrites every one of them.
    ier = 6;
    neval = 0;
    last = 0;
    result = 0.0;
    abserr = 0.0;
    if (limit < 1 || lenw < 4 * limit) return;
    // The stated sizes must fit the arrays actually passed.
    if (work.size() < static_cast<std::size_t>(4 * limit) || iwork.size() < static_cast<std::size_t>(limit)) return;
    const std::size_t l = static_cast<std::size_t>(limit);
    // work is cut into four consecutive blocks of limit values: left ends, right ends, integrals
    // and errors. With limit = 1000 they start at 0, 1000, 2000 and 3000. The caller can read the
    // subintervals back from these positions afterwards.
    gauss_kronrod_integrate_lists(f, a, b, epsabs, epsrel, key, limit, result, abserr, neval, ier,
                                  work.subspan(0, l), work.subspan(l, l), work.subspan(2 * l, l),
                                  work.subspan(3 * l, l), iwork.first(l), last);
}

// Fixes the 21-point rule and at most 1000 subintervals, which bounds the work at 21 * (2 * 999 +
// 1) = 41979 evaluations of f. The workspace is allocated anew in each call and released on
// return, so the subintervals are not available to the caller.
void integrate_adaptive(const integrand& f, double a, double b, double errabs, double errrel, double& result,
                        double& errest) {
    constexpr int key = 2;
    constexpr int limit = 1000;
    constexpr int lenw = 4 * limit;
    std::vector<double> work(lenw);
    std::vector<int> iwork(limit);
    int neval = 0, ier = 0, last = 0;
    gauss_kronrod_integrate(f, a, b, errabs, errrel, key, result, errest, neval, ier, limit, lenw, last, iwork,
                            work);
    // The status is passed on only here, not through a return value, and also when it is 0. A
    // caller that must tell a converged result from the last value reached has to look at this
    // error state.
    set_numerics_error(ier);
}

}  // namespace numerics
