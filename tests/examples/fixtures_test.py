#!/usr/bin/env python3
"""The example policies on real Terraform output.

  fixtures_test.py <planwarden> <fixtures directory>

Runs every example policy of examples/policies, and the demo policy, on
every real file of its stage in the fixtures directory (configuration/ for
pre_plan, plan/ for pre_apply, state/ for post_apply and pre_destroy) and
compares the report with EXPECTED: per policy and file, the rules that fail
and what each one's message lists (addresses, in the order of the file). A
file of the stage that the table does not list must pass; no file may end in
an error. RUNS adds policies with a pattern or tag name changed, so that
rules are also seen passing and failing on real resources they would
otherwise not reach.

The expected addresses were read from the files themselves, not from the
policies' output. Exits with 77 (skipped) when the fixtures are absent.
"""

import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
STAGE_DIRS = {"pre_plan": "configuration", "pre_apply": "plan", "post_apply": "state", "pre_destroy": "state"}
VIOLATION = re.compile(r"^- Rule: (\S+)\n  Description: .*\n  Message: [^:\n]*: (.*)\n\n", re.M)

# The resources of aws-55-resources-tf012.json that can carry tags: none has
# an Owner tag, so each fails both the Owner-and-CostCenter rule and the
# Owner-and-Environment rule.
AWS55_WITHOUT_OWNER = [
    "aws_db_instance.default",
    "aws_db_option_group.default",
    "aws_db_parameter_group.default",
    "aws_db_subnet_group.default",
    "aws_ebs_snapshot.example_snapshot",
    "aws_ebs_volume.web_host_storage",
    "aws_ecr_repository.repository",
    "aws_eks_cluster.eks_cluster",
    "aws_elasticsearch_domain.monitoring-framework",
    "aws_elb.weblb",
    "aws_flow_log.vpcflowlogs",
    "aws_iam_role.ec2role",
    "aws_iam_role.iam_for_eks",
    "aws_iam_role.iam_for_lambda",
    "aws_iam_user.user",
    "aws_instance.db_app",
    "aws_instance.web_host",
    "aws_internet_gateway.web_igw",
    "aws_kms_key.logs_key",
    "aws_lambda_function.analysis_lambda",
    "aws_neptune_cluster.default",
    "aws_neptune_cluster_instance.default[0]",
    "aws_network_interface.web-eni",
    "aws_route_table.web_rtb",
    "aws_s3_bucket.data",
    "aws_s3_bucket.data_science",
    "aws_s3_bucket.financials",
    "aws_s3_bucket.flowbucket",
    "aws_s3_bucket.logs",
    "aws_s3_bucket.operations",
    "aws_s3_bucket_object.data_object",
    "aws_security_group.default",
    "aws_security_group.web-node",
    "aws_subnet.eks_subnet1",
    "aws_subnet.eks_subnet2",
    "aws_subnet.web_subnet",
    "aws_subnet.web_subnet2",
    "aws_vpc.eks_vpc",
    "aws_vpc.web_vpc",
]

EXPECTED = {
    "policies/aws_configuration.yaml": {},
    "policies/aws_encryption.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_volumes_encrypted": ["aws_db_instance.default", "aws_neptune_cluster.default"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "aws_volumes_encrypted": [
                "module.db.module.db_1.module.db_instance.aws_db_instance.this[0]",
                "module.db.module.db_2.module.db_instance.aws_db_instance.this[0]",
            ],
        },
    },
    "policies/aws_instance_types.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_allowed_instance_types": ["aws_instance.db_app", "aws_instance.web_host"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "aws_allowed_instance_types": [
                "aws_instance.instance_2",
                "aws_instance.instance_counted[1]",
                'aws_instance.instance_named["test.2"]',
                "module.instances.aws_instance.module_instance_2",
                "module.instances.aws_instance.module_instance_counted[1]",
                'module.instances.aws_instance.module_instance_named["test.2"]',
            ],
        },
        "plan/aws-noop-update-create-nonascii.json": {
            "aws_allowed_instance_types": ["module.myapp-asg.aws_launch_configuration.lc"],
        },
    },
    "policies/aws_required_tags.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_required_tags": AWS55_WITHOUT_OWNER,
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "aws_required_tags": [
                "aws_instance.instance_2",
                "aws_instance.instance_counted[1]",
                'aws_instance.instance_named["test.2"]',
                "module.db.module.db_1.module.db_instance.aws_db_instance.this[0]",
                "module.db.module.db_2.module.db_instance.aws_db_instance.this[0]",
                "module.db.module.db_2.module.db_instance.aws_iam_role.enhanced_monitoring[0]",
                "module.db.module.db_2.module.db_option_group.aws_db_option_group.this[0]",
                "module.db.module.db_2.module.db_parameter_group.aws_db_parameter_group.this[0]",
                "module.db.module.db_2.module.db_subnet_group.aws_db_subnet_group.this[0]",
                "module.instances.aws_instance.module_instance_2",
                "module.instances.aws_instance.module_instance_counted[1]",
                'module.instances.aws_instance.module_instance_named["test.2"]',
            ],
        },
        "plan/aws-lambda-drift-delete-update.json": {
            "aws_required_tags": [
                "aws_lambda_function.lambda",
                "aws_security_group.lambda_sg",
                "aws_ssm_parameter.lambda_sg_id",
            ],
        },
        "plan/aws-noop-update-create-nonascii.json": {
            "aws_required_tags": [
                "module.alb.aws_alb.alb",
                "module.alb.aws_alb_target_group.alb",
                "module.alb.aws_security_group.alb",
                "module.lambda_TFUpgradeTest.aws_lambda_function.lambda",
                "module.myapp-asg.aws_autoscaling_group.asg",
            ],
        },
        "plan/aws-tags-variety.json": {
            "aws_required_tags": [
                "aws_autoscaling_group.example",
                "aws_autoscaling_group.example2",
                "aws_dynamodb_table.basic-dynamodb-table",
            ],
        },
    },
    "policies/aws_s3_public_access.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_s3_no_public_acl": ["aws_s3_bucket.data"],
        },
    },
    "policies/aws_security_groups.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_sg_open_ingress": ["aws_security_group.web-node"],
        },
    },
    "policies/azure_locations.yaml": {
        "plan/azurerm-firewall-minified.json": {
            "azure_allowed_locations": [
                "azurerm_firewall.non_usage",
                "azurerm_firewall.premium",
                "azurerm_firewall.premium_virtual_hub",
                "azurerm_firewall.standard",
                "azurerm_firewall.standard_virtual_hub",
            ],
        },
    },
    "policies/azure_network_rules.yaml": {
        "plan/azurerm-random-modules-read.json": {
            "azure_no_open_inbound": [
                "module.linuxservers-fail.azurerm_network_security_rule.vm",
                "module.windowsservers-pass.azurerm_network_security_rule.vm",
            ],
        },
    },
    "policies/azure_resource_group_tags.yaml": {
        "plan/azurerm-firewall-minified.json": {
            "azure_resource_group_tags": ["azurerm_resource_group.example"],
        },
        "plan/azurerm-random-modules-read.json": {
            "azure_resource_group_tags": ["azurerm_resource_group.main"],
        },
    },
    "policies/azure_storage.yaml": {},
    "policies/database_deletes.yaml": {},
    "policies/deletion_protection.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "deletion_protection_on": ["aws_db_instance.default", "aws_neptune_cluster.default"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "deletion_protection_on": [
                "module.db.module.db_1.module.db_instance.aws_db_instance.this[0]",
                "module.db.module.db_2.module.db_instance.aws_db_instance.this[0]",
            ],
        },
    },
    "policies/destroy_guard.yaml": {
        "state/aws-ec2-rds-state-tf014.json": {
            "protect_databases": ["module.db.module.db_1.module.db_instance.aws_db_instance.this[0]"],
        },
    },
    "policies/gcp_compute.yaml": {},
    "policies/gcp_firewall.yaml": {},
    "policies/gcp_labels.yaml": {
        "plan/google-container-cluster-create.json": {
            "gcp_team_label": ["google_container_cluster.full_list_default_1"],
        },
    },
    "policies/gcp_storage.yaml": {},
    "policies/public_ips.yaml": {
        "state/aws-ec2-rds-state-tf014.json": {
            "no_public_addresses": [
                "aws_instance.instance_1",
                "aws_instance.instance_counted[0]",
                'aws_instance.instance_named["test.1"]',
                "module.instances.aws_instance.module_instance_1",
                "module.instances.aws_instance.module_instance_counted[0]",
                'module.instances.aws_instance.module_instance_named["test.1"]',
            ],
        },
    },
    "demo/policy.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "require_owner_tags": AWS55_WITHOUT_OWNER,
            "allowed_instance_types": ["aws_instance.db_app=t2.nano", "aws_instance.web_host=t2.nano"],
            "no_public_buckets": ["aws_s3_bucket.data(public-read)"],
            "no_open_ssh": ["aws_security_group.web-node"],
            "change_budget": ["55 changes"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "require_owner_tags": [
                "aws_instance.instance_2",
                "aws_instance.instance_counted[1]",
                'aws_instance.instance_named["test.2"]',
                "module.instances.aws_instance.module_instance_2",
                "module.instances.aws_instance.module_instance_counted[1]",
                'module.instances.aws_instance.module_instance_named["test.2"]',
            ],
            "allowed_instance_types": [
                "aws_instance.instance_2=t3.nano",
                "aws_instance.instance_counted[1]=t3.nano",
                'aws_instance.instance_named["test.2"]=t3.nano',
                "module.instances.aws_instance.module_instance_2=t3.nano",
                "module.instances.aws_instance.module_instance_counted[1]=t3.nano",
                'module.instances.aws_instance.module_instance_named["test.2"]=t3.nano',
            ],
        },
        "plan/aws-lambda-drift-delete-update.json": {
            "require_owner_tags": [
                "aws_lambda_function.lambda",
                "aws_security_group.lambda_sg",
                "aws_ssm_parameter.lambda_sg_id",
            ],
        },
        "plan/aws-noop-update-create-nonascii.json": {
            "require_owner_tags": [
                "module.alb.aws_alb.alb",
                "module.alb.aws_alb_target_group.alb",
                "module.alb.aws_security_group.alb",
                "module.lambda_TFUpgradeTest.aws_lambda_function.lambda",
                "module.myapp-asg.aws_autoscaling_group.asg",
            ],
        },
        "plan/aws-tags-variety.json": {
            "require_owner_tags": [
                "aws_autoscaling_group.example",
                "aws_autoscaling_group.example2",
                "aws_dynamodb_table.basic-dynamodb-table",
            ],
        },
    },
}


# (policy, [(text in the policy, its replacement)], file, expected rules and
# addresses)
RUNS = [
    # Owner and Environment are set on the databases of the module db_2, in
    # tags and tags_all alike; the new instances have no tags at all.
    ("policies/aws_required_tags.yaml", [("CostCenter", "Environment")], "plan/aws-ec2-rds-prior-state-tf014.json", {
        "aws_required_tags": [
            "aws_instance.instance_2",
            "aws_instance.instance_counted[1]",
            'aws_instance.instance_named["test.2"]',
            "module.instances.aws_instance.module_instance_2",
            "module.instances.aws_instance.module_instance_counted[1]",
            'module.instances.aws_instance.module_instance_named["test.2"]',
        ],
    }),
    # The plan replaces its one file: actions ["delete", "create"].
    ("policies/database_deletes.yaml", [('"sql(_flexible)?_server$"', '"sql(_flexible)?_server$|^local_file$"')],
     "plan/local-file-replace.json", {"no_database_deletes": ["local_file.local_file"]}),
    # Environment = "dev" is set three modules down, in module.db.module.db_1.
    ("policies/destroy_guard.yaml", [(":prod", ":dev")], "state/aws-ec2-rds-state-tf014.json", {
        "protect_production": [
            "module.db.module.db_1.module.db_instance.aws_db_instance.this[0]",
            "module.db.module.db_1.module.db_instance.aws_iam_role.enhanced_monitoring[0]",
            "module.db.module.db_1.module.db_option_group.aws_db_option_group.this[0]",
            "module.db.module.db_1.module.db_parameter_group.aws_db_parameter_group.this[0]",
            "module.db.module.db_1.module.db_subnet_group.aws_db_subnet_group.this[0]",
        ],
        "protect_databases": ["module.db.module.db_1.module.db_instance.aws_db_instance.this[0]"],
    }),
]

failures = []


def stage_of(text):
    return re.search(r"^(%s):" % "|".join(STAGE_DIRS), text, re.M).group(1)


def check(pw, what, policy, document, want):
    r = subprocess.run([pw, stage_of(policy.read_text()).replace("_", "-"), str(policy), str(document)],
                       capture_output=True, text=True)
    got = dict(VIOLATION.findall(r.stdout))
    want = {rule: " ".join(listed) for rule, listed in want.items()}
    status = 1 if want else 0
    if r.returncode != status or r.stderr or got != want or (not want and r.stdout != "All policy checks passed.\n"):
        failures.append(f"{what}: status {r.returncode}\n  want {want}\n  got  {got}\n  {r.stdout.strip()} {r.stderr.strip()}")


def main():
    pw = str(pathlib.Path(sys.argv[1]).resolve())
    fixtures = pathlib.Path(sys.argv[2])
    if not fixtures.is_dir():
        print(f"skipped: no Terraform fixtures at {fixtures}")
        return 77
    policies = sorted(str(p.relative_to(EXAMPLES)) for p in EXAMPLES.glob("policies/*.yaml")) + ["demo/policy.yaml"]
    if sorted(EXPECTED) != sorted(policies):
        failures.append(f"EXPECTED lists {sorted(EXPECTED)}, the examples are {policies}")
    runs = 0
    for name, files in sorted(EXPECTED.items()):
        policy = EXAMPLES / name
        if not policy.is_file():
            continue
        folder = STAGE_DIRS[stage_of(policy.read_text())]
        documents = sorted((fixtures / folder).glob("*.json"))
        for f in set(files) - {f"{folder}/{d.name}" for d in documents}:
            failures.append(f"{name}: {f} is not a file of its stage")
        for d in documents:
            check(pw, f"{name} on {folder}/{d.name}", policy, d, files.get(f"{folder}/{d.name}", {}))
            runs += 1
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, edits, f, want) in enumerate(RUNS):
            text = (EXAMPLES / name).read_text()
            for old, new in edits:
                if old not in text:
                    failures.append(f"{name}: run {i} finds no {old!r}")
                text = text.replace(old, new)
            changed = pathlib.Path(tmp, f"{i}.yaml")
            changed.write_text(text)
            check(pw, f"{name} (run {i}) on {f}", changed, fixtures / f, want)
            runs += 1
    for f in failures:
        print(f)
    print(f"{runs} runs of the example policies on real Terraform output:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
